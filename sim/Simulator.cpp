/*
 * Runs all PCS on one thread around a single wait. Each round rebuilds the watches and the nearest
 * deadline, sleeps, calls the ready sockets, then runs the timers and sweeps, in that order,
 * because watches point into objects that a sweep may delete.
 */
#include "Simulator.h"

#include "Log.h"
#include "Net.h"
#include "Watch.h"

#include <algorithm>
#include <climits>

namespace sim {

// Each Pcs refers to password_, which is declared before pcs_ and so outlives them.
Simulator::Simulator(const std::vector<Options>& pcs, std::string password) : password_(std::move(password)) {
  // With several PCS in one process, each line names the PCS it is from.
  for (const Options& options : pcs)
    pcs_.push_back(std::make_unique<Pcs>(options, password_, pcs.size() > 1 ? "[" + options.listen + "] " : ""));
}

bool Simulator::Listen(std::string* error) {
  for (auto& pcs : pcs_)
    if (!pcs->Listen(error)) return false;
  return true;
}

void Simulator::Run() {
  CatchStopRequests();
  for (const auto& pcs : pcs_) pcs->Announce();

  Watches watches;
  std::vector<SocketWait> waits;
  while (!StopRequested()) {
    const int64_t now = NowMs();
    watches.clear();
    int64_t deadline = INT64_MAX;
    for (auto& pcs : pcs_) {
      pcs->AddWatches(&watches, now);
      deadline = std::min(deadline, pcs->NextDeadline(now));
    }
    waits.clear();
    // Same order as watches, so that index i means the same socket in both.
    for (const Watch& w : watches) waits.push_back({w.socket, w.events, 0});

    const int ready = WaitForSockets(&waits, deadline == INT64_MAX ? -1 : std::max<int64_t>(0, deadline - now));
    if (ready < 0) {
      Log("sim: poll failed: %s", SocketErrorText(LastSocketError()).c_str());
      break;
    }
    if (StopRequested()) break;

    const int64_t after = NowMs();
    for (size_t i = 0; ready > 0 && i < waits.size(); ++i)
      if (waits[i].revents) watches[i].ready(waits[i].revents, after);
    // Read again, since the callbacks may have taken time.
    const int64_t timersAt = NowMs();
    for (auto& pcs : pcs_) pcs->RunTimers(timersAt);
    for (auto& pcs : pcs_) pcs->Sweep();
  }
  Log("sim: stopped");
}

}  // namespace sim
