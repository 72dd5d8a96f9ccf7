#include "StallWatch.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace cli {

using Clock = std::chrono::steady_clock;

QString StallLine(const std::vector<TargetIdle>& targets, std::chrono::milliseconds limit) {
  const auto longest = std::ranges::max_element(targets, {}, &TargetIdle::idle);
  if (longest == targets.end() || longest->idle <= kStallShownAfter) return {};
  return StallText(longest->address, longest->idle, limit);
}

namespace {

// What the peer has acknowledged and whether bytes wait for it; nullopt when `fd` is not a
// TCP connection any more.
std::optional<std::pair<std::uint64_t, bool>> Counters(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0) queued = 0;
  return std::pair{static_cast<std::uint64_t>(info.tcpi_bytes_acked), queued > 0};
}

}  // namespace

AcknowledgementClock::AcknowledgementClock(std::vector<QString> addresses, std::vector<int> descriptors) {
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < addresses.size() && i < descriptors.size(); ++i) {
    const auto counters = Counters(descriptors[i]);
    m_targets.push_back({addresses[i], descriptors[i], counters ? counters->first : 0, now});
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
    const auto counters = Counters(f.fd);
    if (!counters) continue;
    const auto [acknowledged, waiting] = *counters;
    if (acknowledged != f.acknowledged || !waiting) {
      f.acknowledged = acknowledged;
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
