#pragma once
// The Windows Sockets calls that the application makes directly, over POSIX sockets.
// They live in namespace winsock because several share their names with POSIX calls.
// SOCKET is a POSIX file descriptor; fd_set, timeval, sockaddr_in, hostent and in_addr
// are the POSIX types.

#include "platform/Types.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <optional>
#include <string>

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
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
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
// Like the Windows call: a socket whose connection attempt failed is reported only in the
// exception set, never as readable or writable.
int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int closesocket(SOCKET s);
// The error of the last call that failed on this thread, as a Windows Sockets code.
int WSAGetLastError();
void WSASetLastError(int error);
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;

namespace testing {
// Makes WSAStartup settle on this version instead of the usual one (nullopt: back to normal).
void SetOfferedVersion(std::optional<WORD> version);
}  // namespace testing

}  // namespace winsock
