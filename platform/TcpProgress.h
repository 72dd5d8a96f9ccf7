#pragma once
// How far the peer of a TCP connection has come with what was sent to it, by the system's own
// counters (asyncsocket::sys::QueryProgress), and how Windows' counters of a connection
// (SIO_TCP_INFO's TCP_INFO_v0) come to it: plain arithmetic, kept apart from the system calls
// so that it can be checked on every system.

#include <algorithm>
#include <cstdint>

namespace asyncsocket::sys {

struct TcpProgress {
  std::uint64_t acknowledged = 0;  // bytes the peer has acknowledged since the connection opened
  bool waiting = false;            // bytes sent or queued that it has not acknowledged yet
  bool operator==(const TcpProgress&) const = default;
};

// The counters of TCP_INFO_v0 that tell it.
struct TcpInfoCounts {
  std::uint64_t bytesOut = 0;       // BytesOut: every byte sent, a retransmitted one again
  std::uint64_t bytesRetrans = 0;   // BytesRetrans: the retransmitted ones among them
  std::uint64_t bytesInFlight = 0;  // BytesInFlight: sent and not acknowledged yet
  std::uint64_t sndWnd = 0;         // SndWnd: the window the peer offers
};

// Acknowledged: the bytes sent once less those in flight; counting the retransmitted ones would
// make a peer that acknowledges nothing look as if it took every resent byte. Waiting: bytes in
// flight, or a closed window. Windows does not count what waits in the send buffer behind the
// flight, and a peer that offers no window holds all of it back, with nothing in flight but a
// probe now and then.
constexpr TcpProgress ProgressFromTcpInfo(const TcpInfoCounts& c) {
  const std::uint64_t sentOnce = c.bytesOut - std::min(c.bytesRetrans, c.bytesOut);
  return {sentOnce - std::min(c.bytesInFlight, sentOnce), c.bytesInFlight > 0 || c.sndWnd == 0};
}

}  // namespace asyncsocket::sys
