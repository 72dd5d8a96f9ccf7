#pragma once
// The stall countdown of a firmware transfer: while a target has acknowledged nothing for
// more than 2 s although bytes wait for it, the progress says so and counts down to the
// stall limit, at which the transfer drops it. The transfer's own loop blocks while it waits
// for such a target, so the watch runs on a thread of its own and looks at the connections
// from outside.

#include "Output.h"

#include "platform/Winsock.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

// How long a target has acknowledged nothing while bytes wait for it (zero while it takes).
struct TargetIdle {
  QString address;
  std::chrono::milliseconds idle{0};
};

// The line for the longest-idle target beyond kStallShownAfter, empty when none is.
QString StallLine(const std::vector<TargetIdle>& targets, std::chrono::milliseconds limit);

// Follows the acknowledgements of the targets' connections (sockets, in the order of
// `addresses`) by the system's counters; Forget stops following one that was dropped.
class AcknowledgementClock {
public:
  AcknowledgementClock(std::vector<QString> addresses, std::vector<winsock::SOCKET> sockets);
  void Forget(const QString& address);
  std::vector<TargetIdle> Sample();

private:
  struct Followed {
    QString address;
    winsock::SOCKET socket;
    std::uint64_t acknowledged = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex m_mutex;
  std::vector<Followed> m_targets;
};

// Asks `query` twice a second and hands the stall line to `out` until destroyed.
class StallWatch {
public:
  StallWatch(std::function<std::vector<TargetIdle>()> query, std::chrono::milliseconds limit, Output& out);
  ~StallWatch();

private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace cli
