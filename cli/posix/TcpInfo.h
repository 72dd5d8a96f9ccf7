#pragma once
// The kernel's count of bytes the peer acknowledged on a TCP socket. Kept apart from the
// platform layer's headers: <linux/tcp.h>, which has that count, cannot share a file with the
// C library's <netinet/tcp.h>, which the layer includes.

#include <cstdint>
#include <optional>

namespace cli {

std::optional<std::uint64_t> KernelBytesAcked(int descriptor);

}  // namespace cli
