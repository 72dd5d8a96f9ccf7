#include "Simulator.h"

#include "Log.h"
#include "Net.h"
#include "Watch.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace sim {
namespace {

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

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
  // SIGINT and SIGTERM are let through only while poll waits, so that none is lost.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);

  for (const auto& pcs : pcs_) pcs->Announce();

  Watches watches;
  std::vector<pollfd> fds;
  while (!stopRequested) {
    const int64_t now = NowMs();
    watches.clear();
    int64_t deadline = INT64_MAX;
    for (auto& pcs : pcs_) {
      pcs->AddWatches(&watches, now);
      deadline = std::min(deadline, pcs->NextDeadline(now));
    }
    fds.clear();
    for (const Watch& w : watches) fds.push_back({w.fd, w.events, 0});

    timespec wait{};
    const timespec* timeout = nullptr;
    if (deadline != INT64_MAX) {
      const int64_t ms = std::max<int64_t>(0, deadline - now);
      wait.tv_sec = ms / 1000;
      wait.tv_nsec = (ms % 1000) * 1000000;
      timeout = &wait;
    }
    const int ready = ppoll(fds.data(), fds.size(), timeout, &waitMask);
    if (ready < 0 && errno != EINTR) {
      Log("sim: poll failed: %s", std::strerror(errno));
      break;
    }
    if (stopRequested) break;

    const int64_t after = NowMs();
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i)
      if (fds[i].revents) watches[i].ready(fds[i].revents, after);
    const int64_t timersAt = NowMs();
    for (auto& pcs : pcs_) pcs->RunTimers(timersAt);
    for (auto& pcs : pcs_) pcs->Sweep();
  }
  Log("sim: stopped");
}

}  // namespace sim
