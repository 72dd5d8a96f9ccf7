#include "platform/SocketDelivery.h"

#include "platform/ConnectionEnd.h"
#include "platform/SocketNotifications.h"
#include "platform/SocketTestHooks.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace asyncsocket::detail {

namespace {

void Finish(Delivery& d, int result, int error) {
  d.finished = true;
  d.result = result;
  d.error = error;
}

}  // namespace

// A connection that the peer reset drops what it queued, so nothing waits for the peer any
// more, yet the peer did not take it: it counts as ended.
int Ended(const Link& link) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(link.fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return errno;
  if (info.tcpi_state == TCP_ESTABLISHED || info.tcpi_state == TCP_CLOSE_WAIT) return 0;
  int error = 0;
  length = sizeof error;
  ::getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error != 0 ? error : ECONNRESET;
}

void ResetConnection(Link& link) {
  connectionend::MarkComplete(link.fd, false);
  if (!link.acknowledgedAtReset) link.acknowledgedAtReset = link.handed - Unacknowledged(link);
  const linger abort{1, 0};
  ::setsockopt(link.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(link.fd, &unspecified, sizeof unspecified);
}

std::uint64_t Unacknowledged(const Link& link) {
  int queued = 0;
  if (::ioctl(link.fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return std::min(static_cast<std::uint64_t>(queued), link.handed);
}

void Deliver(std::vector<Delivery>& all, const char* buffer, std::size_t length, int flags, bool untilAcknowledged) {
  thread_local std::vector<pollfd> own;
  thread_local std::vector<Delivery*> waiting;
  for (;;) {
    own.clear();
    waiting.clear();
    const Clock::time_point now = Clock::now();
    for (Delivery& d : all) {
      if (d.finished) continue;
      Link& link = *d.link;
      while (d.done < length) {
        const ssize_t n = ::send(link.fd, buffer + d.done, length - d.done, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          d.done += static_cast<std::size_t>(n);
          link.handed += static_cast<std::uint64_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          ResetConnection(link);
          Finish(d, -1, errno);
        }
        break;
      }
      if (d.finished) continue;
      if (d.done == length && !untilAcknowledged) {
        Finish(d, static_cast<int>(length), 0);
        continue;
      }
      if (d.done == length) {
        if (const int error = Ended(link); error != 0) {
          ResetConnection(link);
          Finish(d, -1, error);
          continue;
        }
      }
      // Waits for this connection. It is stalled when its peer has acknowledged nothing new
      // for the limit; that is looked at every eighth of the limit (and whenever the wait is
      // for acknowledgement), not at every wait for room, which comes every few chunks.
      if (!d.waited) {
        d.waited = true;
        d.checkAt = now + SendStallLimit() / 8;
      }
      if (d.done == length || now >= d.checkAt) {
        const std::uint64_t unacknowledged = Unacknowledged(link);
        if (d.done == length && unacknowledged == 0) {
          Finish(d, static_cast<int>(length), 0);
          continue;
        }
        const std::uint64_t acknowledged = link.handed - unacknowledged;
        if (!d.clocked || acknowledged != d.acknowledged) {
          d.clocked = true;
          d.acknowledged = acknowledged;
          d.since = now;
        } else if (now - d.since >= SendStallLimit()) {
          ResetConnection(link);
          Finish(d, -1, ETIMEDOUT);
          continue;
        }
        d.checkAt = now + SendStallLimit() / 8;
      }
      own.push_back(pollfd{link.fd, static_cast<short>(d.done < length ? POLLOUT : 0), 0});
      waiting.push_back(&d);
    }
    if (waiting.empty()) return;
    if (WaitSlice(own, nullptr, Clock::now() + kPaintInterval) < 0) {
      const int error = errno;
      for (Delivery* d : waiting) Finish(*d, -1, error);
      return;
    }
  }
}

}  // namespace asyncsocket::detail
