#pragma once
// The names of the Windows Sockets layer on Linux: the layer defines them itself, with the
// Windows values, over POSIX sockets. SOCKET is a POSIX file descriptor; timeval,
// sockaddr_in, hostent and in_addr are the POSIX types. fd_set is the layer's own: a list of
// sockets, as on Windows, not the POSIX bitmap, which cannot hold a descriptor numbered 1024
// or more.

#include "platform/Types.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

// The system headers define the POSIX set's helpers as macros of the same names as the
// layer's functions. They are withdrawn here, so that no code that speaks Windows Sockets can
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

// A set of sockets for select, as on Windows: a count and the sockets themselves, so that
// it holds up to FD_SETSIZE sockets whatever their descriptor numbers.
constexpr UINT FD_SETSIZE = 64;
struct fd_set {
  UINT fd_count = 0;
  SOCKET fd_array[FD_SETSIZE] = {};
};

constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;

}  // namespace winsock
