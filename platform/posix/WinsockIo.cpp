// The socket calls of the Windows Sockets layer over POSIX sockets: socket, ioctlsocket,
// connect, setsockopt, getsockopt, send, recv and closesocket (select is in WinsockSelect.cpp).
//
// The one place where the two platforms disagree in a way that callers notice is a
// non-blocking connect that fails: Windows reports the failed attempt only later, through
// select's exception set. So the layer remembers which sockets have a connection attempt
// under way or failed, and the failure's error, which getsockopt(SO_ERROR) hands out as
// Windows does (ConnectAttempts.h).
#include "platform/ConnectionEnd.h"
#include "platform/Winsock.h"
#include "platform/posix/ConnectAttempts.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace winsock {

using detail::Attempt;
using detail::AttemptSucceeded;
using detail::FailWith;
using detail::FailWithErrno;
using detail::ForgetAttempt;
using detail::IsNonBlocking;
using detail::RecordAttempt;
using detail::SocketInode;
using detail::TakeAttemptError;

namespace {

// The Windows values of the send/recv flags; the first three have the same value on Linux.
constexpr int kWinMsgOob = 0x1;
constexpr int kWinMsgPeek = 0x2;
constexpr int kWinMsgDontRoute = 0x4;
constexpr int kWinMsgWaitAll = 0x8;

// Waits for a blocking connect that a signal interrupted: Linux goes on connecting in the
// background. Returns 0 or the POSIX error of the attempt.
int FinishInterruptedConnect(SOCKET s) {
  pollfd p{s, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int soError = 0;
  socklen_t length = sizeof soError;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) return errno;
  return soError;
}

}  // namespace

SOCKET socket(int af, int type, int protocol) {
  const int s = ::socket(af, type | SOCK_CLOEXEC, protocol);
  if (s < 0) return FailWithErrno(errno);
  if (!connectionend::Adopt(s)) return FailWith(WSAEMFILE);
  ForgetAttempt(s);
  return s;
}

int ioctlsocket(SOCKET s, long command, unsigned long* argument) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(WSAENOTSOCK);
  if (command != FIONBIO) return FailWith(WSAEINVAL);
  if (!argument) return FailWith(WSAEFAULT);
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return FailWithErrno(errno);
  const int wanted = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(s, F_SETFL, wanted) != 0) return FailWithErrno(errno);
  return 0;
}

int connect(SOCKET s, const SOCKADDR* address, int length) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(WSAENOTSOCK);
  if (!address || length < 0) return FailWith(WSAEFAULT);
  const bool nonBlocking = IsNonBlocking(s);
  int error = ::connect(s, address, static_cast<socklen_t>(length)) == 0 ? 0 : errno;
  if (error == EINTR && !nonBlocking) error = FinishInterruptedConnect(s);
  if (error == 0) {
    ForgetAttempt(s);
    return 0;
  }
  if (nonBlocking) {
    switch (error) {
      case EINPROGRESS: RecordAttempt(s, Attempt::Pending); return FailWith(WSAEWOULDBLOCK);
      // A non-blocking attempt that Linux fails at once would, on Windows, only fail
      // later; it is reported the same way, through select's exception set.
      case ECONNREFUSED:
      case ENETUNREACH:
      case EHOSTUNREACH:
      case ETIMEDOUT: RecordAttempt(s, Attempt::Failed, error); return FailWith(WSAEWOULDBLOCK);
      case EALREADY: return FailWith(WSAEALREADY);
      default: break;
    }
  }
  if (error == EISCONN) ForgetAttempt(s);
  return FailWithErrno(error);
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(WSAENOTSOCK);
  if (length < 0 || (!value && length > 0)) return FailWith(WSAEFAULT);
  if (::setsockopt(s, level, name, value, static_cast<socklen_t>(length)) != 0) return FailWithErrno(errno);
  return 0;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(WSAENOTSOCK);
  if (!value || !length || *length < 0) return FailWith(WSAEFAULT);
  if (level == SOL_SOCKET && name == SO_ERROR) {
    // A Windows Sockets code, as on Windows; a failed connection attempt's own error first.
    if (*length < static_cast<int>(sizeof(int))) return FailWith(WSAEFAULT);
    int error = 0;
    if (const std::optional<int> attempt = TakeAttemptError(s, inode)) {
      error = *attempt;
    } else {
      socklen_t size = sizeof error;
      if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return FailWithErrno(errno);
    }
    const int code = WsaErrorFromErrno(error);
    std::memcpy(value, &code, sizeof code);
    *length = sizeof code;
    return 0;
  }
  socklen_t size = static_cast<socklen_t>(*length);
  if (::getsockopt(s, level, name, value, &size) != 0) return FailWithErrno(errno);
  *length = static_cast<int>(size);
  return 0;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return FailWith(WSAEFAULT);
  if (flags & ~(kWinMsgOob | kWinMsgDontRoute)) return FailWith(WSAEOPNOTSUPP);
  if (!AttemptSucceeded(s, inode)) return FailWith(WSAENOTCONN);
  const int posixFlags =
      MSG_NOSIGNAL | (flags & kWinMsgOob ? MSG_OOB : 0) | (flags & kWinMsgDontRoute ? MSG_DONTROUTE : 0);
  const bool blocking = !IsNonBlocking(s);
  // A blocking send returns once every byte has been handed to the stack, as on Windows.
  int sent = 0;
  do {
    const ssize_t n = ::send(s, buffer + sent, static_cast<std::size_t>(length - sent), posixFlags);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (sent > 0) return sent;
      return FailWithErrno(errno);
    }
    sent += static_cast<int>(n);
  } while (blocking && sent < length);
  return sent;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(WSAENOTSOCK);
  if (length < 0 || (!buffer && length > 0)) return FailWith(WSAEFAULT);
  if (flags & ~(kWinMsgOob | kWinMsgPeek | kWinMsgWaitAll)) return FailWith(WSAEOPNOTSUPP);
  if (!AttemptSucceeded(s, inode)) return FailWith(WSAENOTCONN);
  const int posixFlags = (flags & kWinMsgOob ? MSG_OOB : 0) | (flags & kWinMsgPeek ? MSG_PEEK : 0) |
                         (flags & kWinMsgWaitAll ? MSG_WAITALL : 0);
  for (;;) {
    const ssize_t n = ::recv(s, buffer, static_cast<std::size_t>(length), posixFlags);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return FailWithErrno(errno);
  }
}

int closesocket(SOCKET s) {
  ino_t inode = 0;
  // Only sockets are closed: a handle that holds some other descriptor (0, say) is refused
  // rather than closing a file that belongs to somebody else.
  if (!SocketInode(s, &inode)) return FailWith(WSAENOTSOCK);
  ForgetAttempt(s);
  connectionend::Unregister(s);
  if (::close(s) != 0 && errno != EINTR) return FailWithErrno(errno);
  return 0;
}

}  // namespace winsock
