// select over poll. A socket whose non-blocking connection attempt failed is reported, as on
// Windows, only in the exception set: Linux makes it readable and writable (with
// POLLERR/POLLHUP), and once its error has been read it even looks like a socket whose peer
// has gone, so select decides for the sockets with an attempt on record itself instead of
// trusting poll's events.
#include "platform/Winsock.h"
#include "platform/posix/ConnectAttempts.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace winsock {

using detail::Attempt;
using detail::AttemptError;
using detail::FailWith;
using detail::FailWithErrno;
using detail::FindAttempt;
using detail::ForgetAttempt;
using detail::RecordAttempt;
using detail::SocketInode;

int select(int /*nfds: ignored, as on Windows*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
           const timeval* timeout) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();

  // The sets may be one and the same object: copy what was asked for before writing any.
  const fd_set none{};
  const fd_set wantRead = readfds ? *readfds : none;
  const fd_set wantWrite = writefds ? *writefds : none;
  const fd_set wantExcept = exceptfds ? *exceptfds : none;
  for (const fd_set* set : {&wantRead, &wantWrite, &wantExcept}) {
    if (set->fd_count > FD_SETSIZE) return FailWith(WSAEINVAL);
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
        Watched item{s, false, false, false, false, false, false};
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
  if (!watch(wantRead, &Watched::read) || !watch(wantWrite, &Watched::write) || !watch(wantExcept, &Watched::except)) {
    return FailWith(WSAENOTSOCK);
  }
  if (watched.empty()) return FailWith(WSAEINVAL);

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
        fds[i] = pollfd{-1, 0, 0};  // poll skips negative descriptors
      } else {
        // A pending attempt is watched for its outcome, which poll shows as POLLOUT.
        fds[i] = pollfd{item.s, item.attempt ? static_cast<short>(POLLOUT) : eventsOf(item), 0};
      }
    }

    timespec wait{};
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
      if (revents & POLLNVAL) return FailWith(WSAENOTSOCK);
      if (item.attempt && !item.failed && revents) {
        if (const int error = AttemptError(item.s); error != 0) {
          item.failed = true;
          RecordAttempt(item.s, Attempt::Failed, error);
        } else {
          item.attempt = false;
          ForgetAttempt(item.s);
          // Connected: look again at everything that was asked for.
          pollfd again{item.s, eventsOf(item), 0};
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

}  // namespace winsock
