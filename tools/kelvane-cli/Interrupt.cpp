#include "Interrupt.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace cli::interrupt {

namespace {

std::atomic<bool> g_requested{false};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void Install() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Lives as long as the program; a second signal changes nothing (every wait is bounded).
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) g_requested = true;
    }
  }).detach();
}

bool Requested() { return g_requested; }

}  // namespace cli::interrupt
