/*
 * Makes a TCP connection in steps, so that the caller can do other work between waits: Start
 * begins the attempt, Wait asks for its outcome.
 */
#include "cli/ConnectWait.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace cli::connectwait {

int Start(winsock::SOCKET s, const winsock::SOCKADDR_IN& target) {
  if (::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return 0;
  return errno == EINPROGRESS ? kUnderWay : errno;
}

std::optional<int> Wait(winsock::SOCKET s, int milliseconds) {
  pollfd connecting{s, POLLOUT, 0};
  const int ready = ::poll(&connecting, 1, milliseconds);
  // No value means undecided, because time ran out or a signal cut the poll short; the caller can
  // wait again.
  if (ready == 0 || (ready < 0 && errno == EINTR)) return std::nullopt;
  // A ready socket may have connected or failed: SO_ERROR tells which, 0 meaning connected.
  int error = 0;
  socklen_t size = sizeof error;
  if (ready < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  return error;
}

Cause CauseOf(int error) {
  switch (error) {
    case ECONNREFUSED: return Cause::Refused;
    case EHOSTUNREACH:
    case ENETUNREACH: return Cause::Unreachable;
    default: return Cause::Other;
  }
}

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace cli::connectwait
