#pragma once
// The blocking sends of CSocket: handing bytes to one connection or to several at once while
// the windows repaint, and telling a stalled peer from a slow one.

#include "platform/SocketLink.h"
#include "platform/StallClock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace asyncsocket::detail {

// Bytes handed to the connection that its peer has not acknowledged yet (0 once a reset has
// closed its socket); nullopt when the system cannot tell.
std::optional<std::uint64_t> Unacknowledged(const Link& link);
// What its peer acknowledged of the bytes handed to the connection; all of them where that
// cannot be told.
std::uint64_t Acknowledged(const Link& link);
// The error that ended the connection, or 0 while it is established (also when the peer has
// closed its sending side only).
int Ended(const Link& link);
// Ends the connection with a reset, keeping the descriptor: the peer sees the connection
// broken, never an orderly end, and later sends fail at once.
void ResetConnection(Link& link);

// One connection of a send to several at once.
struct Delivery {
  Link* link = nullptr;
  std::size_t done = 0;  // bytes of the buffer handed over
  bool finished = false;
  int result = 0;  // the length, or -1
  int error = 0;
  // The stall clock, and when it is looked at next.
  bool waited = false;
  StallClock stall;
  std::chrono::steady_clock::time_point checkAt;
};

// Hands `length` bytes to every connection at once, and with `untilAcknowledged` waits
// further until each peer has acknowledged everything sent on it. A connection whose peer
// acknowledges nothing for the stall limit, while bytes wait for it, fails with ETIMEDOUT;
// any connection that fails is reset. The clocks of all connections run side by side.
void Deliver(std::vector<Delivery>& all, const char* buffer, std::size_t length, int flags, bool untilAcknowledged);

}  // namespace asyncsocket::detail
