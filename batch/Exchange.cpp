#include "batch/Exchange.h"

#include "batch/ReadProtocol.h"

#include "platform/SocketWait.h"
#include "platform/Trace.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <span>

namespace batch {

namespace {

using Clock = ui::WaitClock;

// Bytes that are waiting before a request is sent cannot be its reply (they are what is
// left of an earlier one): those waiting at this moment are read and dropped, at most one
// receive buffer's worth, so that a PCS that never stops sending cannot hold the batch here.
// False when the link turns out to be closed or broken.
bool DropStaleBytes(winsock::SOCKET s) {
  const int ready = netwait::SelectAlive(s, false, Clock::now());
  if (ready <= 0) return ready == 0;
  int waiting = 0;
  if (::ioctl(s, FIONREAD, &waiting) != 0 || waiting <= 0) return false;  // readable with nothing to read: closed
  int bufferSize = 0;
  socklen_t size = sizeof bufferSize;
  if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &bufferSize, &size) == 0 && bufferSize > 0)
    waiting = std::min(waiting, bufferSize);
  char scrap[4096];
  while (waiting > 0) {
    // Those bytes are there, so the receive does not wait.
    const int got = winsock::recv(s, scrap, std::min<int>(waiting, sizeof scrap), 0);
    if (got <= 0) return false;
    trace::Bytes("modbus (stale, dropped)", s, false,
                 std::span(reinterpret_cast<const std::uint8_t*>(scrap), static_cast<std::size_t>(got)));
    waiting -= got;
  }
  return true;
}

}  // namespace

Exchange SendAndGather(winsock::SOCKET s, const Request& request, std::vector<std::uint8_t>& reply) {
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
    const std::size_t missing = ReplyBytesMissingFor(request, std::span(buffer, have));
    if (missing == 0) {
      reply.assign(buffer, buffer + have);
      return end(Exchange::Reply);
    }
    const int ready = netwait::SelectAlive(s, false, deadline);
    if (ready == 0) return end(IsShortFrame(std::span(buffer, have)) ? Exchange::Invalid : Exchange::NoReply);
    if (ready < 0) return end(Exchange::Lost);
    const int got = winsock::recv(s, reinterpret_cast<char*>(buffer + have), static_cast<int>(missing), 0);
    if (got <= 0) return end(Exchange::Lost);
    have += static_cast<std::size_t>(got);
  }
}

}  // namespace batch
