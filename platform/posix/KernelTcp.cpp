/*
 * Asks the kernel through TCP_INFO how many sent bytes the peer has acknowledged, with nullopt
 * when the socket cannot answer.
 */
#include "platform/posix/KernelTcp.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace asyncsocket::sys {

std::optional<std::uint64_t> KernelBytesAcked(int descriptor) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.tcpi_bytes_acked);
}

}  // namespace asyncsocket::sys
