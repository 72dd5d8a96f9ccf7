#pragma once
// The socket calls of the simulator tests' peers (SimPeers.h), on Windows: Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstddef>

namespace kelvane::test::simtest::calls {

using Handle = SOCKET;
using Length = int;
inline constexpr Handle kNone = INVALID_SOCKET;
inline constexpr int kShutWrite = SD_SEND;

// Winsock is started once for the test program, and stays so until it ends.
inline bool Started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// A TCP socket that no child process inherits.
inline Handle OpenTcp() {
  if (!Started()) return kNone;
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
// A TCP socket accepted on `listener`, which no child process inherits either.
inline Handle Accept(Handle listener, sockaddr_in* from) {
  Length length = sizeof *from;
  const Handle s = ::accept(listener, reinterpret_cast<sockaddr*>(from), &length);
  if (s != kNone) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}
inline void Close(Handle s) { ::closesocket(s); }
// > 0 when `events` came within timeoutMs.
inline int Poll(Handle s, short events, int timeoutMs) {
  WSAPOLLFD p{s, events, 0};
  return ::WSAPoll(&p, 1, timeoutMs);
}
// Winsock raises no signal; `now`: only what fits without waiting, the socket being made
// non-blocking for the call.
inline long Send(Handle s, const char* data, size_t size, bool now) {
  u_long on = now ? 1 : 0;
  if (now) ::ioctlsocket(s, FIONBIO, &on);
  const int n = ::send(s, data, static_cast<int>(size > INT_MAX ? INT_MAX : size), 0);
  if (now) {
    on = 0;
    ::ioctlsocket(s, FIONBIO, &on);
  }
  return n;
}
inline long Receive(Handle s, char* buffer, size_t size) {
  return ::recv(s, buffer, static_cast<int>(size > INT_MAX ? INT_MAX : size), 0);
}

}  // namespace kelvane::test::simtest::calls
