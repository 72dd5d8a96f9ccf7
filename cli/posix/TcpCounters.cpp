/*
 * Pairs the acknowledged byte count with whether the send queue still holds bytes; a failed queue
 * query counts as empty.
 */
#include "cli/TcpCounters.h"

#include "cli/posix/TcpInfo.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace cli {

std::optional<TcpCounters> ReadTcpCounters(winsock::SOCKET s) {
  const std::optional<std::uint64_t> acked = KernelBytesAcked(s);
  if (!acked) return std::nullopt;
  int queued = 0;
  if (::ioctl(s, SIOCOUTQ, &queued) != 0) queued = 0;
  return TcpCounters{*acked, queued > 0};
}

}  // namespace cli
