// The stop signals on Linux: SIGTERM, SIGHUP and SIGINT, handled in a signal handler that ends
// the layer's connections (ConnectionEnd.h).
#include "platform/StopSignals.h"
#include "platform/ConnectionEnd.h"

#include <unistd.h>

#include <csignal>

namespace stopsignals {

namespace {

// Only system calls and lock-free loads here: it runs in a signal handler, on whichever thread
// the signal met.
void OnStopSignal(int signal) {
  if (EndingConnections()) connectionend::EndEveryConnection();
  ::_exit(128 + signal);
}

}  // namespace

void Install() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigfillset(&action.sa_mask);  // a second stop signal waits until the first has ended the program
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace stopsignals
