#include "cli/Interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace cli::interrupt {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// A pipe or socket on standard output reports an error (pipe) or a hang-up (socket) once its
// reader is gone, even while nothing is being written.
void WatchStandardOutput() {
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) return;
  std::thread([] {
    pollfd out{STDOUT_FILENO, 0, 0};
    for (;;) {
      const int ready = ::poll(&out, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return;
      if ((out.revents & (POLLERR | POLLHUP)) != 0) break;
    }
    Request();
  }).detach();
}

}  // namespace

void Install() {
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Lives as long as the program; a second signal changes nothing (every wait is bounded).
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) Request();
    }
  }).detach();
  WatchStandardOutput();
}

}  // namespace cli::interrupt
