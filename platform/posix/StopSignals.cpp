// The stop signals on Linux: SIGTERM, SIGHUP and SIGINT, handled in a signal handler that
// looks through the program's descriptors for its TCP connections.
#include "platform/StopSignals.h"
#include "platform/ConnectionEnd.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace stopsignals {

namespace {

// The highest descriptor number looked at for connections to reset.
int DescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536)
    return 65536;
  return static_cast<int>(limit.rlim_cur);
}

int g_descriptorLimit = 1024;

// Only system calls and lock-free loads here: it runs in a signal handler, on whichever thread
// the signal met.
void EndEveryConnection() {
  const linger reset{1, 0};  // closing with a zero linger time sends RST
  for (int fd = 0; fd < g_descriptorLimit; ++fd) {
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) continue;
    sockaddr_storage own{};
    socklen_t ownSize = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0) continue;
    if (own.ss_family != AF_INET && own.ss_family != AF_INET6) continue;
    if (connectionend::IsComplete(fd))
      connectionend::EndInOrder(fd);
    else
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
}

void OnStopSignal(int signal) {
  if (EndingConnections()) EndEveryConnection();
  ::_exit(128 + signal);
}

}  // namespace

void Install() {
  g_descriptorLimit = DescriptorLimit();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigfillset(&action.sa_mask);  // a second stop signal waits until the first has ended the program
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace stopsignals
