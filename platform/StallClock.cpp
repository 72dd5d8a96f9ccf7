/*
 * Tells when a peer has stopped taking bytes that wait for it.
 */
#include "platform/StallClock.h"

namespace asyncsocket {

bool StallClock::Stalled(std::uint64_t taken, bool waiting, Clock::time_point now, Clock::duration limit) {
  if (!m_started || !waiting || taken != m_taken) {
    m_started = true;
    m_taken = taken;
    m_since = now;
    return false;
  }
  // Reached only while `taken` has stood still since m_since.
  return now - m_since >= limit;
}

}  // namespace asyncsocket
