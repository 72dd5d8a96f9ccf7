#pragma once
// The names of the Windows Sockets layer on Windows: Winsock's own types, constants and error
// codes. Those that winsock2.h makes macros would turn the layer's spelling
// (`winsock::INVALID_SOCKET`, `winsock::FD_SET(s, &set)`) into nonsense, so their values are
// taken over as constants of namespace winsock and the macros are withdrawn. winsock2.h is
// included once only: a file that includes it again after this header does not get the macros
// back, and spells the names with `winsock::` as everywhere else.

// winsock2.h before anything that brings in windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/Types.h"

// The error codes, each once, for taking over and withdrawing below.
// clang-format off
#define KELVANE_WINSOCK_CODES(X) \
  X(WSAEINTR) \
  X(WSAEACCES) \
  X(WSAEFAULT) \
  X(WSAEINVAL) \
  X(WSAEMFILE) \
  X(WSAEWOULDBLOCK) \
  X(WSAEINPROGRESS) \
  X(WSAEALREADY) \
  X(WSAENOTSOCK) \
  X(WSAEDESTADDRREQ) \
  X(WSAEMSGSIZE) \
  X(WSAEPROTOTYPE) \
  X(WSAENOPROTOOPT) \
  X(WSAEPROTONOSUPPORT) \
  X(WSAESOCKTNOSUPPORT) \
  X(WSAEOPNOTSUPP) \
  X(WSAEAFNOSUPPORT) \
  X(WSAEADDRINUSE) \
  X(WSAEADDRNOTAVAIL) \
  X(WSAENETDOWN) \
  X(WSAENETUNREACH) \
  X(WSAENETRESET) \
  X(WSAECONNABORTED) \
  X(WSAECONNRESET) \
  X(WSAENOBUFS) \
  X(WSAEISCONN) \
  X(WSAENOTCONN) \
  X(WSAESHUTDOWN) \
  X(WSAETIMEDOUT) \
  X(WSAECONNREFUSED) \
  X(WSAEHOSTDOWN) \
  X(WSAEHOSTUNREACH) \
  X(WSAVERNOTSUPPORTED) \
  X(WSANOTINITIALISED)
// clang-format on

namespace winsock {

using ::fd_set;
using ::SOCKET;
using ::WSADATA;
using SOCKADDR_IN = ::sockaddr_in;
using SOCKADDR = ::sockaddr;

namespace system_value {
inline constexpr SOCKET kInvalidSocket = INVALID_SOCKET;
inline constexpr int kSocketError = SOCKET_ERROR;
inline constexpr long kFionbio = static_cast<long>(FIONBIO);
inline constexpr UINT kFdSetSize = FD_SETSIZE;
#define KELVANE_TAKE_OVER(name) inline constexpr int name##_ = name;
KELVANE_WINSOCK_CODES(KELVANE_TAKE_OVER)
#undef KELVANE_TAKE_OVER
}  // namespace system_value

}  // namespace winsock

#undef INVALID_SOCKET
#undef SOCKET_ERROR
#undef FIONBIO
#undef FD_SETSIZE
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef WSAEINTR
#undef WSAEACCES
#undef WSAEFAULT
#undef WSAEINVAL
#undef WSAEMFILE
#undef WSAEWOULDBLOCK
#undef WSAEINPROGRESS
#undef WSAEALREADY
#undef WSAENOTSOCK
#undef WSAEDESTADDRREQ
#undef WSAEMSGSIZE
#undef WSAEPROTOTYPE
#undef WSAENOPROTOOPT
#undef WSAEPROTONOSUPPORT
#undef WSAESOCKTNOSUPPORT
#undef WSAEOPNOTSUPP
#undef WSAEAFNOSUPPORT
#undef WSAEADDRINUSE
#undef WSAEADDRNOTAVAIL
#undef WSAENETDOWN
#undef WSAENETUNREACH
#undef WSAENETRESET
#undef WSAECONNABORTED
#undef WSAECONNRESET
#undef WSAENOBUFS
#undef WSAEISCONN
#undef WSAENOTCONN
#undef WSAESHUTDOWN
#undef WSAETIMEDOUT
#undef WSAECONNREFUSED
#undef WSAEHOSTDOWN
#undef WSAEHOSTUNREACH
#undef WSAVERNOTSUPPORTED
#undef WSANOTINITIALISED

namespace winsock {

inline constexpr SOCKET INVALID_SOCKET = system_value::kInvalidSocket;
inline constexpr int SOCKET_ERROR = system_value::kSocketError;
inline constexpr long FIONBIO = system_value::kFionbio;
inline constexpr UINT FD_SETSIZE = system_value::kFdSetSize;
#define KELVANE_NAME(name) inline constexpr int name = system_value::name##_;
KELVANE_WINSOCK_CODES(KELVANE_NAME)
#undef KELVANE_NAME

}  // namespace winsock

#undef KELVANE_WINSOCK_CODES
