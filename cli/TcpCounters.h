#pragma once
// What the peer of a TCP connection has acknowledged, by the system's own counters, for the
// stall countdown. Implemented in cli/posix and cli/win32.

#include "platform/Winsock.h"

#include <cstdint>
#include <optional>

namespace cli {

struct TcpCounters {
  std::uint64_t acknowledged = 0;  // bytes the peer has acknowledged so far
  bool waiting = false;            // bytes sent or queued that it has not acknowledged yet
};

// nullopt when `s` is not a TCP connection any more, or the system does not tell (Wine).
std::optional<TcpCounters> ReadTcpCounters(winsock::SOCKET s);

}  // namespace cli
