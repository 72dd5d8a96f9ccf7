#include "batch/Exchange.h"

#include "batch/ReadProtocol.h"

#include "platform/SocketWait.h"
#include "platform/Trace.h"

#include <algorithm>
#include <span>

namespace batch {

namespace {

using Clock = ui::WaitClock;

// Receives what is there of the `missing` bytes without waiting: the count, 0 when nothing is
// there yet, -1 when the link is closed or broken. The link is blocking: it is read only once
// select has seen something there (bytes, or its end).
int ReceiveWaiting(winsock::SOCKET s, std::uint8_t* into, std::size_t missing) {
  winsock::fd_set readable;
  winsock::FD_ZERO(&readable);
  winsock::FD_SET(s, &readable);
  timeval now{};
  const int ready = winsock::select(0, &readable, nullptr, nullptr, &now);
  if (ready <= 0) return ready < 0 ? -1 : 0;
  const int got = winsock::recv(s, reinterpret_cast<char*>(into), static_cast<int>(missing), 0);
  return got > 0 ? got : -1;
}

// Bytes that are waiting before a request is sent cannot be its reply (they are what is
// left of an earlier one): those waiting at this moment are read and dropped, at most one
// receive buffer's worth, so that a PCS that never stops sending cannot hold the batch here.
// False when the link turns out to be closed or broken. One look that does not wait when
// nothing is there, as before nearly every request.
bool DropStaleBytes(winsock::SOCKET s) {
  std::uint8_t scrap[4096];
  int held = ReceiveWaiting(s, scrap, 1);  // bytes in scrap not yet counted
  if (held == 0) return true;              // nothing waiting: the usual case
  if (held < 0) return false;              // closed or broken
  int bound = 0;
  int size = sizeof bound;
  if (winsock::getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&bound), &size) != 0 || bound <= 0)
    bound = sizeof scrap;
  for (int dropped = 0; dropped < bound;) {
    const std::size_t room = std::min<std::size_t>(sizeof scrap, static_cast<std::size_t>(bound - dropped));
    const int taken = room > static_cast<std::size_t>(held)
                          ? ReceiveWaiting(s, scrap + held, room - static_cast<std::size_t>(held))
                          : 0;
    const int chunk = held + std::max(taken, 0);
    held = 0;
    if (chunk > 0) trace::Bytes("modbus (stale, dropped)", s, false, std::span(scrap, static_cast<std::size_t>(chunk)));
    if (taken < 0) return false;
    if (chunk == 0) return true;
    dropped += chunk;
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
  const int taken = winsock::send(s, reinterpret_cast<const char*>(request.data()), size, 0);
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
