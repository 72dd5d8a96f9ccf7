#pragma once
// The kernel's count of bytes the peer acknowledged on a TCP socket. In a file of its own:
// <linux/tcp.h>, which has that count, cannot share a file with the C library's
// <netinet/tcp.h>, which the layer's other files include.

#include <cstdint>
#include <optional>

namespace asyncsocket::sys {

// nullopt when `descriptor` is no TCP socket.
std::optional<std::uint64_t> KernelBytesAcked(int descriptor);

}  // namespace asyncsocket::sys
