// The socket calls of the Windows Sockets layer on Windows: Winsock's own.
#include "platform/ConnectionEnd.h"
#include "platform/SocketError.h"

namespace winsock {

int WSAGetLastError() { return ::WSAGetLastError(); }

void WSASetLastError(int error) { ::WSASetLastError(error); }

SOCKET socket(int af, int type, int protocol) {
  const SOCKET s = ::socket(af, type, protocol);
  if (s == INVALID_SOCKET) return s;
  if (!connectionend::Adopt(s)) {
    detail::FailWith(WSAEMFILE);
    return INVALID_SOCKET;
  }
  // Like the descriptors on Linux (close-on-exec): a program started meanwhile does not
  // inherit the socket and keep its connection open.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

int ioctlsocket(SOCKET s, long command, unsigned long* argument) {
  if (command != FIONBIO) return detail::FailWith(WSAEINVAL);
  return ::ioctlsocket(s, command, argument);
}

int connect(SOCKET s, const SOCKADDR* address, int length) { return ::connect(s, address, length); }

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  return ::setsockopt(s, level, name, value, length);
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  return ::getsockopt(s, level, name, value, length);
}

int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
  for (const fd_set* set : {readfds, writefds, exceptfds})
    if (set && set->fd_count > FD_SETSIZE) return detail::FailWith(WSAEINVAL);
  // Winsock refuses a negative time-out; for the layer it lies in the past: just look.
  timeval wait{0, 0};
  if (timeout && timeout->tv_sec >= 0 && timeout->tv_usec >= 0) wait = *timeout;
  return ::select(nfds, readfds, writefds, exceptfds, timeout ? &wait : nullptr);
}

int send(SOCKET s, const char* buffer, int length, int flags) { return ::send(s, buffer, length, flags); }

int recv(SOCKET s, char* buffer, int length, int flags) { return ::recv(s, buffer, length, flags); }

int closesocket(SOCKET s) {
  connectionend::Unregister(s);
  return ::closesocket(s);
}

}  // namespace winsock
