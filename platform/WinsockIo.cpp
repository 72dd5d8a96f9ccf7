// The socket calls of the Windows Sockets layer over POSIX sockets: socket, ioctlsocket,
// connect, select, send, recv, closesocket and the per-thread last error.
//
// The one place where the two platforms disagree in a way that callers notice is a
// non-blocking connect that fails. Windows reports the failed attempt only in select's
// exception set; Linux makes such a socket readable and writable (with POLLERR/POLLHUP),
// and once its error has been read it even looks like a socket whose peer has gone. So the
// layer remembers which sockets have a connection attempt under way or failed, and select
// decides for those itself instead of trusting poll's events.
#include "platform/Winsock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace winsock {

namespace {

// Windows Sockets error codes that this layer reports.
namespace code {
constexpr int Intr = 10004;
constexpr int Acces = 10013;
constexpr int Fault = 10014;
constexpr int Inval = 10022;
constexpr int MFile = 10024;
constexpr int WouldBlock = 10035;
constexpr int InProgress = 10036;
constexpr int Already = 10037;
constexpr int NotSock = 10038;
constexpr int DestAddrReq = 10039;
constexpr int MsgSize = 10040;
constexpr int ProtoType = 10041;
constexpr int NoProtoOpt = 10042;
constexpr int ProtoNoSupport = 10043;
constexpr int SocktNoSupport = 10044;
constexpr int OpNotSupp = 10045;
constexpr int AfNoSupport = 10047;
constexpr int AddrInUse = 10048;
constexpr int AddrNotAvail = 10049;
constexpr int NetDown = 10050;
constexpr int NetUnreach = 10051;
constexpr int NetReset = 10052;
constexpr int ConnAborted = 10053;
constexpr int ConnReset = 10054;
constexpr int NoBufs = 10055;
constexpr int IsConn = 10056;
constexpr int NotConn = 10057;
constexpr int Shutdown = 10058;
constexpr int TimedOut = 10060;
constexpr int ConnRefused = 10061;
constexpr int HostDown = 10064;
constexpr int HostUnreach = 10065;
}  // namespace code

// The Windows values of the send/recv flags; the first three have the same value on Linux.
constexpr int kWinMsgOob = 0x1;
constexpr int kWinMsgPeek = 0x2;
constexpr int kWinMsgDontRoute = 0x4;
constexpr int kWinMsgWaitAll = 0x8;

thread_local int t_lastError = 0;

int ToWsaError(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return code::Intr;
    case EBADF: return code::NotSock;
    case EACCES:
    case EPERM: return code::Acces;
    case EFAULT: return code::Fault;
    case EINVAL: return code::Inval;
    case EMFILE:
    case ENFILE: return code::MFile;
    case EAGAIN: return code::WouldBlock;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return code::WouldBlock;
#endif
    case EINPROGRESS: return code::InProgress;
    case EALREADY: return code::Already;
    case ENOTSOCK: return code::NotSock;
    case EDESTADDRREQ: return code::DestAddrReq;
    case EMSGSIZE: return code::MsgSize;
    case EPROTOTYPE: return code::ProtoType;
    case ENOPROTOOPT: return code::NoProtoOpt;
    case EPROTONOSUPPORT: return code::ProtoNoSupport;
    case ESOCKTNOSUPPORT: return code::SocktNoSupport;
    case EOPNOTSUPP: return code::OpNotSupp;
    case EAFNOSUPPORT: return code::AfNoSupport;
    case EADDRINUSE: return code::AddrInUse;
    case EADDRNOTAVAIL: return code::AddrNotAvail;
    case ENETDOWN: return code::NetDown;
    case ENETUNREACH: return code::NetUnreach;
    case ENETRESET: return code::NetReset;
    case ECONNABORTED: return code::ConnAborted;
    case ECONNRESET:
    case EPIPE: return code::ConnReset;  // sending on a connection the peer has reset
    case ENOBUFS:
    case ENOMEM: return code::NoBufs;
    case EISCONN: return code::IsConn;
    case ENOTCONN: return code::NotConn;
    case ESHUTDOWN: return code::Shutdown;
    case ETIMEDOUT: return code::TimedOut;
    case ECONNREFUSED: return code::ConnRefused;
    case EHOSTDOWN: return code::HostDown;
    case EHOSTUNREACH: return code::HostUnreach;
    default: return code::Inval;
  }
}

int FailWith(int wsaError) {
  t_lastError = wsaError;
  return SOCKET_ERROR;
}

int FailWithErrno(int error) { return FailWith(ToWsaError(error)); }

// A socket descriptor is identified by its inode as well as its number, so that a number
// closed behind the layer's back (with close) and reused is not taken for the old socket.
bool SocketInode(SOCKET s, ino_t* inode) {
  struct stat st {};
  if (s < 0 || ::fstat(s, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  *inode = st.st_ino;
  return true;
}

// Sockets with a non-blocking connection attempt that has not been seen to succeed.
enum class Attempt { Pending, Failed };
struct AttemptEntry {
  ino_t inode;
  Attempt state;
};

std::mutex g_attemptsMutex;
std::map<SOCKET, AttemptEntry> g_attempts;

void ForgetAttempt(SOCKET s) {
  std::lock_guard lock(g_attemptsMutex);
  g_attempts.erase(s);
}

void RecordAttempt(SOCKET s, Attempt state) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return;
  std::lock_guard lock(g_attemptsMutex);
  g_attempts[s] = AttemptEntry {inode, state};
}

// The attempt recorded for `s`, if it still belongs to the same socket.
std::optional<AttemptEntry> FindAttempt(SOCKET s, ino_t inode) {
  std::lock_guard lock(g_attemptsMutex);
  auto it = g_attempts.find(s);
  if (it == g_attempts.end()) return std::nullopt;
  if (it->second.inode != inode) {
    g_attempts.erase(it);
    return std::nullopt;
  }
  return it->second;
}

bool IsNonBlocking(SOCKET s) {
  const int flags = ::fcntl(s, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

// Settles a pending attempt once poll has reported the socket: true when it has failed.
// The socket's error is read (and so cleared) here; the attempt is judged on it and on
// whether the socket has a peer, since Linux hands the error out only once.
bool AttemptFailed(SOCKET s) {
  int soError = 0;
  socklen_t length = sizeof soError;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
  sockaddr_storage peer {};
  socklen_t peerLength = sizeof peer;
  const bool connected = ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  return soError != 0 || !connected;
}

// Waits for a blocking connect that a signal interrupted: Linux goes on connecting in the
// background. Returns 0 or the POSIX error of the attempt.
int FinishInterruptedConnect(SOCKET s) {
  pollfd p {s, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int soError = 0;
  socklen_t length = sizeof soError;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) return errno;
  return soError;
}

// False while a connection attempt on `s` is under way or has failed; a pending attempt
// that has meanwhile succeeded is settled here.
bool AttemptSucceeded(SOCKET s, ino_t inode) {
  const auto attempt = FindAttempt(s, inode);
  if (!attempt) return true;
  if (attempt->state == Attempt::Failed) return false;
  sockaddr_storage peer {};
  socklen_t peerLength = sizeof peer;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return false;
  ForgetAttempt(s);
  return true;
}

}  // namespace

void WSASetLastError(int error) { t_lastError = error; }

int WSAGetLastError() { return t_lastError; }

SOCKET socket(int af, int type, int protocol) {
  const int s = ::socket(af, type | SOCK_CLOEXEC, protocol);
  if (s < 0) return FailWithErrno(errno);
  ForgetAttempt(s);
  return s;
}

int ioctlsocket(SOCKET s, long command, unsigned long* argument) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(code::NotSock);
  if (command != FIONBIO) return FailWith(code::Inval);
  if (!argument) return FailWith(code::Fault);
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return FailWithErrno(errno);
  const int wanted = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(s, F_SETFL, wanted) != 0) return FailWithErrno(errno);
  return 0;
}

int connect(SOCKET s, const SOCKADDR* address, int length) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(code::NotSock);
  if (!address || length < 0) return FailWith(code::Fault);
  const bool nonBlocking = IsNonBlocking(s);
  int error = ::connect(s, address, static_cast<socklen_t>(length)) == 0 ? 0 : errno;
  if (error == EINTR && !nonBlocking) error = FinishInterruptedConnect(s);
  if (error == 0) {
    ForgetAttempt(s);
    return 0;
  }
  if (nonBlocking) {
    switch (error) {
      case EINPROGRESS:
        RecordAttempt(s, Attempt::Pending);
        return FailWith(code::WouldBlock);
      // A non-blocking attempt that Linux fails at once would, on Windows, only fail
      // later; it is reported the same way, through select's exception set.
      case ECONNREFUSED:
      case ENETUNREACH:
      case EHOSTUNREACH:
      case ETIMEDOUT:
        RecordAttempt(s, Attempt::Failed);
        return FailWith(code::WouldBlock);
      case EALREADY:
        return FailWith(code::Already);
      default:
        break;
    }
  }
  if (error == EISCONN) ForgetAttempt(s);
  return FailWithErrno(error);
}

int select(int /*nfds: ignored, as on Windows*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           const timeval* timeout) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();

  // The sets may be one and the same object: copy what was asked for before writing any.
  const fd_set none {};
  const fd_set wantRead = readfds ? *readfds : none;
  const fd_set wantWrite = writefds ? *writefds : none;
  const fd_set wantExcept = exceptfds ? *exceptfds : none;
  for (const fd_set* set : {&wantRead, &wantWrite, &wantExcept}) {
    if (set->fd_count > FD_SETSIZE) return FailWith(code::Inval);
  }

  struct Watched {
    SOCKET s;
    bool read, write, except;
    bool attempt;  // a connection attempt not yet seen to succeed ...
    bool failed;   // ... that has failed: ready only in the exception set
    bool quiet;    // poll reported it with nothing asked for ready: stop polling it
  };
  // Each socket once, however many sets list it.
  std::vector<Watched> watched;
  const auto watch = [&watched](const fd_set& set, bool Watched::*asked) {
    for (UINT i = 0; i < set.fd_count; ++i) {
      const SOCKET s = set.fd_array[i];
      auto it = std::find_if(watched.begin(), watched.end(), [s](const Watched& w) { return w.s == s; });
      if (it == watched.end()) {
        ino_t inode = 0;
        if (!SocketInode(s, &inode)) return false;
        Watched item {s, false, false, false, false, false, false};
        if (auto attempt = FindAttempt(s, inode)) {
          item.attempt = true;
          item.failed = attempt->state == Attempt::Failed;
        }
        it = watched.insert(watched.end(), item);
      }
      (*it).*asked = true;
    }
    return true;
  };
  if (!watch(wantRead, &Watched::read) || !watch(wantWrite, &Watched::write) ||
      !watch(wantExcept, &Watched::except)) {
    return FailWith(code::NotSock);
  }
  if (watched.empty()) return FailWith(code::Inval);

  std::optional<clock::time_point> deadline;
  if (timeout) {
    deadline = start;  // a negative time-out lies in the past: just look
    if (timeout->tv_sec >= 0 && timeout->tv_usec >= 0)
      deadline = start + std::chrono::seconds(timeout->tv_sec) + std::chrono::microseconds(timeout->tv_usec);
  }

  const auto eventsOf = [](const Watched& item) {
    short events = 0;
    if (item.read) events |= POLLIN;
    if (item.write) events |= POLLOUT;
    if (item.except) events |= POLLPRI;
    return events;
  };

  std::vector<pollfd> fds(watched.size());
  std::vector<std::pair<SOCKET, fd_set*>> ready;
  for (;;) {
    bool failedReady = false;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      const Watched& item = watched[i];
      failedReady = failedReady || (item.failed && item.except);
      if (item.quiet || item.failed) {
        fds[i] = pollfd {-1, 0, 0};  // poll skips negative descriptors
      } else {
        // A pending attempt is watched for its outcome, which poll shows as POLLOUT.
        fds[i] = pollfd {item.s, item.attempt ? static_cast<short>(POLLOUT) : eventsOf(item), 0};
      }
    }

    timespec wait {};
    const timespec* waitFor = nullptr;
    if (failedReady) {
      waitFor = &wait;  // something is ready already: only collect what else is
    } else if (deadline) {
      auto left = *deadline - clock::now();
      if (left < clock::duration::zero()) left = clock::duration::zero();
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
      wait.tv_sec = static_cast<time_t>(secs.count());
      wait.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count());
      waitFor = &wait;
    }
    if (::ppoll(fds.data(), fds.size(), waitFor, nullptr) < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno(errno);
    }

    ready.clear();
    for (std::size_t i = 0; i < watched.size(); ++i) {
      Watched& item = watched[i];
      short revents = fds[i].revents;
      if (revents & POLLNVAL) return FailWith(code::NotSock);
      if (item.attempt && !item.failed && revents) {
        if (AttemptFailed(item.s)) {
          item.failed = true;
          RecordAttempt(item.s, Attempt::Failed);
        } else {
          item.attempt = false;
          ForgetAttempt(item.s);
          // Connected: look again at everything that was asked for.
          pollfd again {item.s, eventsOf(item), 0};
          revents = ::poll(&again, 1, 0) > 0 ? again.revents : 0;
        }
      }
      if (item.failed) {
        if (item.except) ready.emplace_back(item.s, exceptfds);
        continue;
      }
      if (item.attempt || !revents) continue;
      bool any = false;
      if (item.read && (revents & (POLLIN | POLLHUP | POLLERR))) {
        ready.emplace_back(item.s, readfds);
        any = true;
      }
      if (item.write && (revents & (POLLOUT | POLLERR))) {
        ready.emplace_back(item.s, writefds);
        any = true;
      }
      if (item.except && (revents & POLLPRI)) {
        ready.emplace_back(item.s, exceptfds);
        any = true;
      }
      item.quiet = !any;
    }

    if (!ready.empty() || (deadline && clock::now() >= *deadline)) {
      if (readfds) FD_ZERO(readfds);
      if (writefds) FD_ZERO(writefds);
      if (exceptfds) FD_ZERO(exceptfds);
      for (const auto& [s, set] : ready) FD_SET(s, set);
      return static_cast<int>(ready.size());
    }
  }
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  ino_t inode = 0;
  if (!SocketInode(s, &inode)) return FailWith(code::NotSock);
  if (length < 0 || (!buffer && length > 0)) return FailWith(code::Fault);
  if (flags & ~(kWinMsgOob | kWinMsgDontRoute)) return FailWith(code::OpNotSupp);
  if (!AttemptSucceeded(s, inode)) return FailWith(code::NotConn);
  const int posixFlags = MSG_NOSIGNAL | (flags & kWinMsgOob ? MSG_OOB : 0) | (flags & kWinMsgDontRoute ? MSG_DONTROUTE : 0);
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
  if (!SocketInode(s, &inode)) return FailWith(code::NotSock);
  if (length < 0 || (!buffer && length > 0)) return FailWith(code::Fault);
  if (flags & ~(kWinMsgOob | kWinMsgPeek | kWinMsgWaitAll)) return FailWith(code::OpNotSupp);
  if (!AttemptSucceeded(s, inode)) return FailWith(code::NotConn);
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
  if (!SocketInode(s, &inode)) return FailWith(code::NotSock);
  ForgetAttempt(s);
  if (::close(s) != 0 && errno != EINTR) return FailWithErrno(errno);
  return 0;
}

}  // namespace winsock
