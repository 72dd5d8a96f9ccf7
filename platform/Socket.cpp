/*
 * Blocking socket calls built on CAsyncSocket and the detail functions. Accept, Receive and Send
 * pass true to the shared base routines; sending to several sockets and waiting for
 * acknowledgement both run through DeliverToEach. The remaining calls work on the socket's Link,
 * and handle a socket that has none.
 */
#include "platform/Socket.h"

#include "platform/ConnectionEnd.h"
#include "platform/SocketDelivery.h"
#include "platform/SocketNotifications.h"
#include "platform/SocketTestHooks.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace detail = asyncsocket::detail;
namespace sys = asyncsocket::sys;
using detail::Link;

BOOL CSocket::Accept(CAsyncSocket& connected, sockaddr* address, int* addressLength) {
  return AcceptConnection(connected, address, addressLength, true);
}

int CSocket::Receive(void* buffer, int length, int flags) { return ReceiveBytes(buffer, length, flags, true); }

int CSocket::Send(const void* buffer, int length, int flags) { return SendBytes(buffer, length, flags, true); }

void CSocket::DeliverToEach(std::span<CSocket* const> sockets, const void* buffer, int length, std::span<int> results,
                            bool untilAcknowledged) {
  // Kept per thread so the vectors' memory is reused between calls; both are cleared first, since
  // old entries would point to links of an earlier call.
  thread_local std::vector<detail::Delivery> all;
  thread_local std::vector<std::size_t> index;  // of each delivery in `sockets`
  all.clear();
  index.clear();
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    Link* link = sockets[i] ? sockets[i]->LinkOf() : nullptr;
    // A null buffer is refused only with a positive length, because WaitAcknowledged passes null
    // and 0.
    if (!link || length < 0 || (!buffer && length > 0)) {
      results[i] = -1;
      continue;
    }
    all.emplace_back().link = link;
    index.push_back(i);
  }
  detail::Deliver(all, static_cast<const char*>(buffer), static_cast<std::size_t>(std::max(length, 0)), 0,
                  untilAcknowledged);
  for (std::size_t k = 0; k < all.size(); ++k) {
    // Skipped sockets have no delivery, so `index` leads back to the caller's position: for {A,
    // null, B} it holds {0, 2}, and results[1] keeps its -1. When waiting, any result that is not
    // negative becomes 0.
    results[index[k]] = untilAcknowledged && all[k].result >= 0 ? 0 : all[k].result;
    if (all[k].result < 0) NoteError(all[k].error);
  }
}

void CSocket::SendToEach(std::span<CSocket* const> sockets, const void* buffer, int length, std::span<int> results) {
  DeliverToEach(sockets, buffer, length, results, false);
}

void CSocket::WaitAcknowledged(std::span<CSocket* const> sockets, std::span<int> results) {
  DeliverToEach(sockets, nullptr, 0, results, true);
}

std::optional<std::uint64_t> CSocket::UnacknowledgedBytes() const {
  const Link* link = LinkOf();
  // Without a link, or once acknowledgedAtReset is set, the answer is 0 rather than nullopt:
  // nothing is left to wait for.
  return link && !link->acknowledgedAtReset ? detail::Unacknowledged(*link) : 0;
}

int CSocket::EndedWith() const {
  const Link* link = LinkOf();
  return link ? detail::Ended(*link) : ENOTSOCK;
}

void CSocket::Abort() {
  if (Link* link = LinkOf()) detail::ResetConnection(*link);
}

void CSocket::SetAbortiveClose(bool abortive) {
  const Link* link = LinkOf();
  if (!link) return;
  if (link->fd == sys::kNoSocket) return;  // reset already
  sys::SetAbortiveClose(link->fd, abortive);
  // The mark is the opposite of the option and is set along with it, as EndsInOrder reads only the
  // mark.
  connectionend::MarkComplete(link->fd, !abortive);
}

bool CSocket::EndsInOrder() const {
  const Link* link = LinkOf();
  return link && connectionend::IsComplete(link->fd);
}

int CSocket::WaitForRoom(std::span<CSocket* const> sockets, std::span<bool> room,
                         std::chrono::steady_clock::time_point until) {
  thread_local std::vector<pollfd> own;
  own.clear();
  for (CSocket* socket : sockets) {
    const Link* link = socket ? socket->LinkOf() : nullptr;
    // A null socket still gets an entry, which keeps own[i] in step with sockets[i].
    own.push_back(pollfd{link ? link->fd : sys::kNoSocket, POLLOUT, 0});
  }
  const int ready = detail::WaitSlice(own, nullptr, until);
  // Any returned event counts, not only POLLOUT, so a failed connection is flagged too.
  for (std::size_t i = 0; i < sockets.size(); ++i) room[i] = ready > 0 && own[i].revents != 0;
  return ready;
}

std::chrono::milliseconds CSocket::StallLimit() { return detail::SendStallLimit(); }
