#include "platform/SocketError.h"

#include <cerrno>
#include <utility>

namespace winsock {

namespace {

// errno value and Windows Sockets code. Where several errno values share a code, the first
// of them is the one a code maps back to.
constexpr std::pair<int, int> kErrors[] = {
    {EINTR, WSAEINTR},
    {ENOTSOCK, WSAENOTSOCK},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},  // sending on a connection the peer has reset
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
#ifdef ESOCKTNOSUPPORT  // Linux has these three; Windows' C library does not
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {ESHUTDOWN, WSAESHUTDOWN},
    {EHOSTDOWN, WSAEHOSTDOWN},
#endif
};

}  // namespace

int WsaErrorFromErrno(int error) {
  if (error == 0) return 0;
  for (const auto& [posix, wsa] : kErrors)
    if (posix == error) return wsa;
  return WSAEINVAL;
}

int ErrnoFromWsaError(int error) {
  if (error == 0) return 0;
  for (const auto& [posix, wsa] : kErrors)
    if (wsa == error) return posix;
  return EINVAL;
}

namespace detail {

int FailWith(int wsaError) {
  WSASetLastError(wsaError);
  return SOCKET_ERROR;
}

int FailWithErrno(int error) { return FailWith(WsaErrorFromErrno(error)); }

}  // namespace detail

}  // namespace winsock
