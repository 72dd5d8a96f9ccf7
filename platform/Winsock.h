#pragma once
// The Windows Sockets calls that the application makes directly. They live in namespace
// winsock because several share their names with POSIX calls. On Windows they rest on
// Winsock 2 itself; on Linux the layer provides them over POSIX sockets. The names (SOCKET,
// fd_set, INVALID_SOCKET, the WSAE error codes...) come from the system's header below: on
// Windows they are Winsock's own.

#include "platform/Types.h"

#ifdef _WIN32
#include "platform/win32/Winsock.h"
#else
#include "platform/posix/Winsock.h"
#endif

#include <algorithm>
#include <optional>

namespace winsock {

// Start-up and clean-up, counted: each successful WSAStartup adds one start-up, each
// WSACleanup releases one. WSAStartup returns 0 on success; the version it settles on is
// the lower of the one asked for and 2.2 (the highest it supports). Asking for less than
// 1.0 fails with WSAVERNOTSUPPORTED and adds no start-up.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int StartupCount();

int gethostname(char* name, int length);
// For the PC's own host name: the IPv4 addresses of the interfaces that are up, have a
// carrier and are not loopback, in interface order; when there are none, the resolver's answer. For any other
// name: the resolver's answer. nullptr when there is no entry. The entry stays valid until
// the next call on the same thread.
hostent* gethostbyname(const char* name);
// Dotted-decimal text of an IPv4 address; valid until the next call on the same thread.
char* inet_ntoa(in_addr address);

SOCKET socket(int af, int type, int protocol);
// FIONBIO only: non-blocking mode on (nonzero *argument) or off.
int ioctlsocket(SOCKET s, long command, unsigned long* argument);
int connect(SOCKET s, const SOCKADDR* address, int length);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
int getsockopt(SOCKET s, int level, int name, char* value, int* length);

inline void FD_ZERO(fd_set* set) { set->fd_count = 0; }
inline bool FD_ISSET(SOCKET s, const fd_set* set) {
  const SOCKET* const end = set->fd_array + std::min<UINT>(set->fd_count, FD_SETSIZE);
  return std::find(set->fd_array, end, s) != end;
}
// Adds `s` unless it is in the set already or the set is full.
inline void FD_SET(SOCKET s, fd_set* set) {
  if (set->fd_count < FD_SETSIZE && !FD_ISSET(s, set)) set->fd_array[set->fd_count++] = s;
}
inline void FD_CLR(SOCKET s, fd_set* set) {
  set->fd_count = std::min<UINT>(set->fd_count, FD_SETSIZE);
  SOCKET* const end = set->fd_array + set->fd_count;
  set->fd_count -= static_cast<UINT>(end - std::remove(set->fd_array, end, s));
}

// Like the Windows call: nfds is ignored, and a socket whose connection attempt failed is
// reported only in the exception set, never as readable or writable. A set that claims more
// than FD_SETSIZE sockets fails with WSAEINVAL.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int closesocket(SOCKET s);

// The error of the last call that failed on this thread, as a Windows Sockets code.
int WSAGetLastError();
void WSASetLastError(int error);

namespace test_hooks {
// Makes WSAStartup settle on this version instead of the usual one (nullopt: back to normal).
void SetOfferedVersion(std::optional<WORD> version);
}  // namespace test_hooks

}  // namespace winsock
