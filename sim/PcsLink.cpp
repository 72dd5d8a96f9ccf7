/*
 * Carries one accepted connection from its first byte to its close. Receive gathers input in in_
 * and lets the first byte decide: an unlock message is judged once and, if accepted, starts the
 * HMI, while Modbus frames are cut out by HandleModbus and answered through the replies_ queue.
 * SendDueReplies works on the front of that queue only, which keeps the answers in order even when
 * faults delay or split them. Waiting is left to the event loop, through the events of AddWatch
 * and the time of NextDeadline. A closed link is only marked dead; its owner removes it later.
 */
#include "PcsLink.h"

#include "Net.h"

#include <algorithm>
#include <climits>

namespace sim {
namespace {

// The unlock message: 9 password characters and 7..15 characters of address text.
constexpr size_t kUnlockMax = 24;
// 9 password characters and the shortest address, such as 1.2.3.4.
constexpr size_t kUnlockMin = 16;
constexpr int64_t kUnlockIdleMs = 200;        // after at least kUnlockMin bytes
constexpr int64_t kUnlockShortIdleMs = 2000;  // a message that stays shorter than that

}  // namespace

void PcsLink::AddWatch(Watches* into, int64_t now) {
  // A client that does not read its replies is not read either, once enough of them
  // wait: its requests stay in the network's buffers instead of this process's memory.
  short events = replies_.size() < kMaxQueuedReplies ? kReadable : 0;
  // Asked only once the front reply is due; a socket with room to send would otherwise wake the
  // loop again and again during a delay.
  if (!replies_.empty() && replies_.front().due <= now) events |= kWritable;
  into->push_back({socket_, events, [this](short revents, int64_t at) {
                     // kWritable needs no action here: it ends the wait, and RunTimers then sends
                     // in the same round. A lost peer goes to Receive, where the read tells how it
                     // ended.
                     if (!dead_ && (revents & (kReadable | kPeerGone | kFailed))) Receive(at);
                   }});
}

int64_t PcsLink::UnlockIdleMs() const { return in_.size() >= kUnlockMin ? kUnlockIdleMs : kUnlockShortIdleMs; }

int64_t PcsLink::NextDeadline(int64_t now) const {
  int64_t deadline = INT64_MAX;
  if (kind_ == Kind::Unlock && !judged_ && !in_.empty()) deadline = lastReceived_ + UnlockIdleMs();
  // A reply that is already due sets no deadline. It waits for kWritable, and a time in the past
  // would keep the loop from sleeping.
  if (!replies_.empty() && replies_.front().due > now) deadline = std::min(deadline, replies_.front().due);
  return deadline;
}

void PcsLink::RunTimers(int64_t now) {
  if (dead_) return;
  if (kind_ == Kind::Unlock && !judged_ && !in_.empty() && now - lastReceived_ >= UnlockIdleMs()) JudgeUnlock();
  // Sending comes before the check below because it may free places in the queue. Requests already
  // moved into in_ do not make the socket readable again, so they depend on this call.
  SendDueReplies(now);
  // Requests held back while the queue was full get their turn.
  if (kind_ == Kind::Modbus && !in_.empty() && replies_.size() < kMaxQueuedReplies) HandleModbus(now);
}

void PcsLink::Receive(int64_t now) {
  const EventLog& log = peers_.log;
  char buffer[4096];
  const long n = ReceiveSome(socket_, buffer, sizeof buffer);
  if (n < 0) {
    const int error = LastSocketError();
    if (WouldBlock(error)) return;
    log("pcs: connection %d failed: %s", id_, SocketErrorText(error).c_str());
    Close();
    return;
  }
  if (n == 0) {
    // The end of the stream ends the message too, without waiting for the silence.
    if (kind_ == Kind::Unlock && !judged_) JudgeUnlock();
    if (kind_ == Kind::Modbus && !in_.empty())
      log("modbus: connection %d left %zu bytes of an unfinished frame", id_, in_.size());
    log("pcs: connection %d closed by the peer", id_);
    Close();
    return;
  }
  in_.append(buffer, static_cast<size_t>(n));
  lastReceived_ = now;
  if (kind_ == Kind::Unknown) {
    // The unlock message starts with the password's first capital letter; a Modbus TCP
    // frame with its transaction identifier.
    const char first = in_[0];
    kind_ = first >= 'A' && first <= 'Z' ? Kind::Unlock : Kind::Modbus;
  }
  if (kind_ == Kind::Modbus) {
    HandleModbus(now);
  } else if (!judged_) {
    // At full length no longer address is possible, so there is nothing to wait for; a shorter
    // message is left to the timer.
    if (in_.size() >= kUnlockMax) JudgeUnlock();
  } else {
    log("unlock: connection %d sent %zu more bytes after the message, ignored", id_, in_.size());
    in_.clear();
  }
}

void PcsLink::HandleModbus(int64_t now) {
  const Options& options = peers_.options;
  // One read can bring several frames, or part of one. What is left when the queue fills up stays
  // in in_ for RunTimers.
  while (!dead_ && replies_.size() < kMaxQueuedReplies) {
    const long length = ModbusServer::FrameLength(in_);
    if (length < 0) {
      peers_.log("modbus: connection %d sent no Modbus TCP frame, closing it", id_);
      Close();
      return;
    }
    if (length == 0 || in_.size() < static_cast<size_t>(length)) return;
    const std::string frame = in_.substr(0, static_cast<size_t>(length));
    in_.erase(0, static_cast<size_t>(length));

    ModbusServer::Answer answer = peers_.modbus.Handle(frame);
    std::string faults;
    Reply reply;
    reply.bytes = std::move(answer.reply);
    reply.due = now;
    if (answer.faulty) {
      // Counted from the handling of this request, not from the reply before it: with a delay of
      // 500 ms, requests handled at 0 and 100 are due at 500 and 600.
      reply.due += options.replyDelayMs;
      reply.splitMs = options.splitReplyMs;
      reply.closeAfter = options.closeAfter;
      if (options.replyDelayMs > 0) faults += "; reply delayed " + std::to_string(options.replyDelayMs) + " ms";
      if (reply.splitMs >= 0) faults += "; reply sent byte by byte, " + std::to_string(reply.splitMs) + " ms apart";
      if (reply.closeAfter >= 0)
        faults += "; link closes after " + std::to_string(reply.closeAfter) + " bytes of the reply";
    }
    peers_.log("modbus: %s%s", answer.event.c_str(), faults.c_str());
    // An empty answer is logged but not queued; in the queue, its closeAfter would still close the
    // link.
    if (!reply.bytes.empty()) replies_.push_back(std::move(reply));
    // May close the link, which is why the loop tests dead_ again.
    SendDueReplies(now);
  }
}

void PcsLink::SendDueReplies(int64_t now) {
  while (!dead_ && !replies_.empty()) {
    Reply& reply = replies_.front();
    if (reply.due > now) return;
    size_t limit = reply.bytes.size();
    // With closeAfter = 5, a reply of 12 bytes stops at 5. With 0 nothing is sent, and with 20 the
    // whole reply goes out; the link closes in each case.
    if (reply.closeAfter >= 0) limit = std::min(limit, static_cast<size_t>(reply.closeAfter));
    if (reply.sent < limit) {
      const size_t chunk = reply.splitMs >= 0 ? 1 : limit - reply.sent;
      const long n = SendSome(socket_, reply.bytes.data() + reply.sent, chunk);
      if (n < 0) {
        const int error = LastSocketError();
        if (WouldBlock(error)) return;  // kWritable brings us back
        peers_.log("pcs: connection %d: send failed: %s", id_, SocketErrorText(error).c_str());
        Close();
        return;
      }
      reply.sent += static_cast<size_t>(n);
      if (reply.sent < limit) {
        // The gap runs from this send, so a reply of 12 bytes at 20 ms takes at least 220 ms. With
        // a gap of 0 the loop goes straight on, still one byte per send.
        if (reply.splitMs >= 0) reply.due = now + reply.splitMs;
        continue;
      }
    }
    if (reply.closeAfter >= 0) {
      peers_.log("pcs: connection %d closed after %zu bytes of a reply (fault)", id_, reply.sent);
      Close();
      return;
    }
    replies_.pop_front();
  }
}

void PcsLink::JudgeUnlock() {
  const EventLog& log = peers_.log;
  // Set before anything else, so that a connection is judged once and later bytes are only counted
  // and dropped.
  judged_ = true;
  const std::string message = in_.substr(0, kUnlockMax);
  const size_t extra = in_.size() - message.size();
  in_.clear();
  // substr(9) would throw on a shorter message. With exactly 9 characters the address is empty and
  // is rejected as malformed.
  const std::string address = message.size() > 9 ? message.substr(9) : std::string();
  if (message.size() < 9 || message.compare(0, 9, peers_.password) != 0) {
    log("unlock: wrong password rejected (%zu bytes)", message.size());
  } else if (!ParseDottedQuad(address)) {
    log("unlock: malformed address rejected (%zu bytes)", message.size());
  } else {
    log("unlock: password accepted, PC address %s (%zu bytes)", address.c_str(), message.size());
    peers_.hmi.Start(address);
  }
  if (extra > 0) log("unlock: connection %d sent %zu more bytes after the message, ignored", id_, extra);
}

void PcsLink::Close() {
  // Also called by the destructor after an earlier close; the test keeps a socket number that the
  // system may have given out again from being closed twice.
  if (socket_ != kNoSocket) CloseSocket(socket_);
  socket_ = kNoSocket;
  dead_ = true;
}

}  // namespace sim
