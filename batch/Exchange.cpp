#include "batch/Exchange.h"

#include "batch/ReadProtocol.h"

#include "platform/SocketWait.h"
#include "platform/Trace.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <span>

namespace batch {

namespace {

using Clock = ui::WaitClock;

// Receives what is there of the `missing` bytes without waiting: the count, 0 when nothing is
// there yet, -1 when the link is closed or broken.
int ReceiveWaiting(winsock::SOCKET s, std::uint8_t* into, std::size_t missing) {
  for (;;) {
    const ssize_t got = ::recv(s, into, missing, MSG_DONTWAIT);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// Bytes that are waiting before a request is sent cannot be its reply (they are what is
// left of an earlier one): those waiting at this moment are read and dropped, at most one
// receive buffer's worth, so that a PCS that never stops sending cannot hold the batch here.
// False when the link turns out to be closed or broken. One receive that does not wait when
// nothing is there, as before nearly every request.
bool DropStaleBytes(winsock::SOCKET s) {
  std::uint8_t scrap[4096];
  ssize_t got = 0;
  do got = ::recv(s, scrap, 1, MSG_DONTWAIT | MSG_PEEK);
  while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;  // nothing waiting: the usual case
  if (got == 0) return false;                                   // closed
  int bound = 0;
  socklen_t size = sizeof bound;
  if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &bound, &size) != 0 || bound <= 0) bound = sizeof scrap;
  for (int dropped = 0; dropped < bound;) {
    const int taken =
        ReceiveWaiting(s, scrap, std::min<std::size_t>(sizeof scrap, static_cast<std::size_t>(bound - dropped)));
    if (taken <= 0) return taken == 0;
    trace::Bytes("modbus (stale, dropped)", s, false, std::span(scrap, static_cast<std::size_t>(taken)));
    dropped += taken;
  }
  return true;
}

}  // namespace

Exchange SendAndGather(winsock::SOCKET s, const Request& request, std::vector<std::uint8_t>& reply,
                       std::uint16_t lastRead) {
  reply.clear();
  if (!DropStaleBytes(s)) return Exchange::Lost;
  const Clock::time_point deadline = Clock::now() + kReplyWait;
  const int size = static_cast<int>(request.size());
  int taken = -1;
  do taken = static_cast<int>(::send(s, request.data(), request.size(), MSG_NOSIGNAL));
  while (taken < 0 && errno == EINTR);
  if (taken > 0) trace::Bytes("modbus", s, true, std::span(request.data(), static_cast<std::size_t>(taken)));
  if (taken != size) return Exchange::Lost;

  static_assert(kReadReplySize <= kReplySize);
  std::uint8_t buffer[kReplySize];
  std::size_t have = 0;
  // The reply goes to the trace as one frame, however many pieces it came in, and so does
  // what came of it when no whole reply did.
  const auto end = [&](Exchange result) {
    if (have > 0) trace::Bytes("modbus", s, false, std::span(buffer, have));
    return result;
  };
  for (;;) {
    const std::span<const std::uint8_t> frame(buffer, have);
    // Once its function code is in, a frame that answers another request (a late or repeated
    // reply) is taken whole and dropped, and the wait for this request's reply goes on.
    const bool answers = have <= kFunctionCodeOffset || AnswersRequest(request, frame, lastRead);
    const std::size_t missing = answers ? ReplyBytesMissingFor(request, frame) : OtherFrameBytesMissing(frame);
    if (missing == 0 && !answers) {
      trace::Bytes("modbus (another request's reply, dropped)", s, false, frame);
      have = 0;
      continue;
    }
    if (missing == 0) {
      reply.assign(buffer, buffer + have);
      return end(Exchange::Reply);
    }
    // The reply's first bytes are waited for; the rest has come with them, as a rule, and is
    // taken before any further wait.
    if (have > 0) {
      const int got = ReceiveWaiting(s, buffer + have, missing);
      if (got < 0) return end(Exchange::Lost);
      have += static_cast<std::size_t>(got);
      if (got > 0) continue;
    }
    const int ready = netwait::SelectAlive(s, false, deadline);
    if (ready == 0) return end(IsShortFrame(std::span(buffer, have)) ? Exchange::Invalid : Exchange::NoReply);
    if (ready < 0) return end(Exchange::Lost);
    const int got = ReceiveWaiting(s, buffer + have, missing);
    if (got < 0) return end(Exchange::Lost);
    have += static_cast<std::size_t>(got);
  }
}

}  // namespace batch
