#pragma once
// The stall clock of one connection that bytes are sent on: how long its peer has taken
// nothing while bytes waited for it. Plain logic, shared by CSocket's blocking sends and by a
// caller that paces its connections itself (update/FirmwareStreaming.cpp).
//
// What the peer has taken is read from what it acknowledged, where the system tells
// (CSocket::UnacknowledgedBytes). Where it cannot (Wine), the bytes the system has taken stand
// in: its send buffer is bounded and reports room as the peer acknowledges, so a send that has
// waited for room for the whole limit without handing a byte waited on a peer that
// acknowledged nothing. Bytes count when the system has reported room for them: Linux (beneath
// Wine) takes one more small send now and then without any, while it fills out the last
// segment of its queue, which would put the verdict off by many limits. The price: there, a
// reader so slow that its side frees less than the system's measure of room (a third of the
// queue, on Linux) within the limit counts as stalled too.

#include <chrono>
#include <cstdint>
#include <optional>

namespace asyncsocket {

// Whether bytes wait for the peer: those it has not acknowledged, where that can be told;
// otherwise those the sender still has to hand over while the connection has no room.
constexpr bool BytesWaitForPeer(std::optional<std::uint64_t> unacknowledged, bool moreToHand) {
  return unacknowledged ? *unacknowledged > 0 : moreToHand;
}

class StallClock {
public:
  using Clock = std::chrono::steady_clock;

  // Looks at the connection at `now`: `taken` is how far its peer has come (the bytes it
  // acknowledged, or those the system took; see above), `waiting` whether bytes wait for it.
  // True once `taken` has stood still for `limit` while bytes waited at every look; the first
  // look starts the clock.
  bool Stalled(std::uint64_t taken, bool waiting, Clock::time_point now, Clock::duration limit);

private:
  bool m_started = false;
  std::uint64_t m_taken = 0;
  Clock::time_point m_since;
};

}  // namespace asyncsocket
