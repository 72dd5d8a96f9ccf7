#include "platform/SocketDelivery.h"

#include "platform/ConnectionEnd.h"
#include "platform/SocketNotifications.h"
#include "platform/SocketTestHooks.h"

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

// A connection whose socket a reset has closed (Windows) ended with that reset.
int Ended(const Link& link) { return link.fd == sys::kNoSocket ? ECONNRESET : sys::Ended(link.fd); }

void ResetConnection(Link& link) {
  if (link.fd == sys::kNoSocket) return;
  connectionend::MarkComplete(link.fd, false);
  if (!link.acknowledgedAtReset) link.acknowledgedAtReset = Acknowledged(link);
  // Where the reset closes the socket, nothing may watch it any more: no notification
  // follows for this connection then.
  if (sys::kResetClosesSocket) {
    link.notifier.reset();
    connectionend::Unregister(link.fd);
  }
  link.fd = sys::Reset(link.fd);
}

std::optional<std::uint64_t> Unacknowledged(const Link& link) {
  if (link.fd == sys::kNoSocket) return 0;
  if (ProgressUntold()) return std::nullopt;
  return sys::Unacknowledged(link.fd, link.handed);
}

std::uint64_t Acknowledged(const Link& link) { return link.handed - Unacknowledged(link).value_or(0); }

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
        const long n = sys::Send(link.fd, buffer + d.done, length - d.done, flags);
        if (n > 0) {
          d.done += static_cast<std::size_t>(n);
          link.handed += static_cast<std::uint64_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          const int error = errno;
          ResetConnection(link);
          Finish(d, -1, error);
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
      // Waits for this connection. It is stalled when its peer has taken nothing for the limit
      // (platform/StallClock.h); that is looked at every eighth of the limit (and whenever
      // the wait is for acknowledgement), not at every wait for room, which comes every few
      // chunks. Where the acknowledged count cannot be told, everything handed counts as
      // delivered.
      if (!d.waited) {
        d.waited = true;
        d.checkAt = now + SendStallLimit() / 8;
      }
      if (d.done == length || now >= d.checkAt) {
        const std::optional<std::uint64_t> unacknowledged = Unacknowledged(link);
        if (d.done == length && unacknowledged.value_or(0) == 0) {
          Finish(d, static_cast<int>(length), 0);
          continue;
        }
        const std::uint64_t taken = link.handed - unacknowledged.value_or(0);
        if (d.stall.Stalled(taken, BytesWaitForPeer(unacknowledged, d.done < length), now, SendStallLimit())) {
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
