#include "cli/TcpCounters.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace cli {

std::optional<TcpCounters> ReadTcpCounters(winsock::SOCKET s) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  int queued = 0;
  if (::ioctl(s, SIOCOUTQ, &queued) != 0) queued = 0;
  return TcpCounters{static_cast<std::uint64_t>(info.tcpi_bytes_acked), queued > 0};
}

}  // namespace cli
