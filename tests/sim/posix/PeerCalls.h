#pragma once
// The socket calls of the simulator tests' peers (SimPeers.h), on Linux: POSIX sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvane::test::simtest::calls {

using Handle = int;
using Length = socklen_t;
inline constexpr Handle kNone = -1;
inline constexpr int kShutWrite = SHUT_WR;

// A TCP socket that no child process inherits.
inline Handle OpenTcp() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline Handle Accept(Handle listener, sockaddr_in* from) {
  Length length = sizeof *from;
  return ::accept4(listener, reinterpret_cast<sockaddr*>(from), &length, SOCK_CLOEXEC);
}
inline void Close(Handle s) { ::close(s); }
// > 0 when `events` came within timeoutMs.
inline int Poll(Handle s, short events, int timeoutMs) {
  pollfd p{s, events, 0};
  return ::poll(&p, 1, timeoutMs);
}
// A send that never raises SIGPIPE; `now`: only what fits without waiting.
inline long Send(Handle s, const char* data, size_t size, bool now) {
  return ::send(s, data, size, MSG_NOSIGNAL | (now ? MSG_DONTWAIT : 0));
}
inline long Receive(Handle s, char* buffer, size_t size) { return ::recv(s, buffer, size, 0); }

}  // namespace kelvane::test::simtest::calls
