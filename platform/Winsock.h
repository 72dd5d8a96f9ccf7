#pragma once
// The Windows Sockets calls that the application makes directly, over POSIX sockets.
// They live in namespace winsock because several share their names with POSIX calls.
// SOCKET is a POSIX file descriptor; timeval, sockaddr_in, hostent and in_addr are the
// POSIX types. fd_set is the layer's own: a list of sockets, as on Windows, not the POSIX
// bitmap, which cannot hold a descriptor numbered 1024 or more.

#include "platform/SocketError.h"
#include "platform/Types.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <optional>
#include <string>

// The system headers define the POSIX set's helpers as macros of the same names as the
// functions below. They are withdrawn here, so that no code that speaks Windows Sockets can
// put a socket into a bitmap by mistake.
#undef FD_SETSIZE
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET

namespace winsock {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
using SOCKADDR_IN = sockaddr_in;
using SOCKADDR = sockaddr;

constexpr long FIONBIO = 0x8004667E;

struct WSADATA {
  WORD wVersion = 0;      // the version the caller is to use
  WORD wHighVersion = 0;  // the highest version the layer supports
  char szDescription[257] = {};
  char szSystemStatus[129] = {};
};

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
int ioctlsocket(SOCKET s, long command, unsigned long* argument);
int connect(SOCKET s, const SOCKADDR* address, int length);
// A set of sockets for select, as on Windows: a count and the sockets themselves, so that
// it holds up to FD_SETSIZE sockets whatever their descriptor numbers.
constexpr UINT FD_SETSIZE = 64;
struct fd_set {
  UINT fd_count = 0;
  SOCKET fd_array[FD_SETSIZE] = {};
};
inline void FD_ZERO(fd_set* set) { set->fd_count = 0; }
inline bool FD_ISSET(SOCKET s, const fd_set* set) {
  const SOCKET* const end = set->fd_array + std::min(set->fd_count, FD_SETSIZE);
  return std::find(set->fd_array, end, s) != end;
}
// Adds `s` unless it is in the set already or the set is full.
inline void FD_SET(SOCKET s, fd_set* set) {
  if (set->fd_count < FD_SETSIZE && !FD_ISSET(s, set)) set->fd_array[set->fd_count++] = s;
}
inline void FD_CLR(SOCKET s, fd_set* set) {
  set->fd_count = std::min(set->fd_count, FD_SETSIZE);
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
// WSAGetLastError and the error codes: platform/SocketError.h.

namespace test_hooks {
// Makes WSAStartup settle on this version instead of the usual one (nullopt: back to normal).
void SetOfferedVersion(std::optional<WORD> version);
}  // namespace test_hooks

}  // namespace winsock
