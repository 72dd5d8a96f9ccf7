/*
 * Turns acknowledgement counters into a countdown line: the clock remembers when each connection
 * last made progress, and a background thread samples it and passes the longest idle time on.
 * Sampling and forgetting lock the same mutex, since they may come from different threads.
 */
#include "StallWatch.h"

#include "platform/SocketCalls.h"

#include <algorithm>

namespace cli {

using Clock = std::chrono::steady_clock;

QString StallLine(const std::vector<TargetIdle>& targets, std::chrono::milliseconds limit) {
  const auto longest = std::ranges::max_element(targets, {}, &TargetIdle::idle);
  if (longest == targets.end() || longest->idle <= kStallShownAfter) return {};
  return StallText(longest->address, longest->idle, limit);
}

AcknowledgementClock::AcknowledgementClock(std::vector<QString> addresses, std::vector<winsock::SOCKET> sockets) {
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < addresses.size() && i < sockets.size(); ++i) {
    const auto counters = asyncsocket::sys::QueryProgress(sockets[i]);
    m_targets.push_back({addresses[i], sockets[i], counters ? counters->acknowledged : 0, now});
  }
}

void AcknowledgementClock::Forget(const QString& address) {
  const std::lock_guard lock(m_mutex);
  std::erase_if(m_targets, [&](const Followed& f) { return f.address == address; });
}

std::vector<TargetIdle> AcknowledgementClock::Sample() {
  const std::lock_guard lock(m_mutex);
  const Clock::time_point now = Clock::now();
  std::vector<TargetIdle> sampled;
  for (Followed& f : m_targets) {
    const auto counters = asyncsocket::sys::QueryProgress(f.socket);
    if (!counters) continue;
    // Nothing outstanding also restarts the time, so a connection with no bytes to deliver never
    // looks stalled. With bytes waiting and the count stuck at 5000, six polls 500 ms apart bring
    // the idle time to about 3000 ms.
    if (counters->acknowledged != f.acknowledged || !counters->waiting) {
      f.acknowledged = counters->acknowledged;
      f.since = now;
    }
    sampled.push_back({f.address, std::chrono::duration_cast<std::chrono::milliseconds>(now - f.since)});
  }
  return sampled;
}

StallWatch::StallWatch(std::function<std::vector<TargetIdle>()> query, std::chrono::milliseconds limit, Output& out) {
  m_thread = std::thread([this, query = std::move(query), limit, &out] {
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stop; })) {
      // Unlocked during the query and the output, so the destructor can set the stop flag
      // meanwhile; its join still waits for that round to end, so `out` must outlive the watch.
      lock.unlock();
      out.Waiting(StallLine(query(), limit));
      lock.lock();
    }
  });
}

StallWatch::~StallWatch() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

}  // namespace cli
