/*
 * Plays the receiving end of a firmware update over outgoing TCP connections. Start queues
 * targets, ConnectNext dials them one at a time, and Receive counts and hashes the bytes until an
 * idle spell, a close or an error ends the stream and ReportStream logs it. The public calls suit
 * a polling loop: collect AddWatches and NextDeadline, wait, run the callbacks and RunTimers, then
 * Sweep. Close only marks a target dead and Sweep frees it. As the watches hold raw Target
 * pointers, Sweep must not run between AddWatches and its callbacks.
 */
#include "Hmi.h"

#include "Net.h"

#include <algorithm>
#include <climits>

namespace sim {

Hmi::~Hmi() {
  for (auto& target : targets_) Close(*target);
}

void Hmi::Start(const std::string& address) {
  // Stays 0 when the text does not parse, and the check below then judges address 0.
  uint32_t a = 0;
  ParseDottedQuad(address, &a);
  // The HMI only ever dials this machine.
  if (!IsLocalAddress(a)) {
    log_("hmi: %s is not an address of this machine, not connecting", address.c_str());
    return;
  }
  for (int i = 0; i < options_.targets; ++i) {
    auto target = std::make_unique<Target>();
    // Ids run on over later calls: with two targets per call, the second call hands out 3 and 4.
    target->id = ++targetCount_;
    target->address = address;
    targets_.push_back(std::move(target));
  }
  ConnectNext();
}

void Hmi::AddWatches(Watches* into) {
  for (auto& t : targets_) {
    // A waiting target has no socket yet.
    if (t->state == State::Waiting) continue;
    Target* target = t.get();
    // A stalled target reads nothing, but still learns of a reset, or of the tool's close
    // when nothing unread stands before it.
    // So does one that rests, which then reads at once what is left.
    const short events = target->state == State::Connecting         ? kWritable
                         : target->stalled || target->resumeAt >= 0 ? kPeerGone
                                                                    : kReadable;
    into->push_back({target->socket, events, [this, target](short, int64_t now) {
                       // A target closed after its watch was made still exists until Sweep, so its
                       // flag can be read here. A stalled target must go to Drop: Receive would
                       // work out a room of 0 bytes for it.
                       if (target->dead) return;
                       if (target->state == State::Connecting)
                         FinishConnect(*target);
                       else if (target->stalled)
                         Drop(*target);
                       else
                         Receive(*target, now);
                     }});
  }
}

// The earliest of two kinds of deadline: the idle end of a stream and the end of a rest. With the
// last data at 10000, an idle time of 1500 and a rest until 10050, the result is 10050. A target
// with a count of 0 has no idle deadline, so a silent connection is not reported.
int64_t Hmi::NextDeadline() const {
  int64_t deadline = INT64_MAX;
  for (const auto& target : targets_)
    if (target->state == State::Connected && !target->stalled && target->count > 0)
      deadline = std::min(deadline, target->lastReceived + options_.idleMs);
  for (const auto& target : targets_)
    if (target->resumeAt >= 0) deadline = std::min(deadline, target->resumeAt);
  return deadline;
}

void Hmi::RunTimers(int64_t now) {
  for (auto& target : targets_)
    if (target->resumeAt >= 0 && now >= target->resumeAt) target->resumeAt = -1;
  // A rest does not hold off the idle end: with a pause of 2000 ms and an idle time of 1500 ms,
  // the bytes so far would be reported as a stream during the rest.
  for (auto& target : targets_)
    if (!target->dead && target->state == State::Connected && !target->stalled && target->count > 0 &&
        now - target->lastReceived >= options_.idleMs)
      ReportStream(*target, true);
}

void Hmi::Sweep() {
  // Runs before the erase, so that targets which fail at once in here are removed in the same
  // sweep.
  ConnectNext();
  std::erase_if(targets_, [](const auto& t) { return t->dead; });
}

// Targets connect one after the other, so that the update server accepts them in order.
void Hmi::ConnectNext() {
  // Close leaves the state as it was, so a failed target can still say Connecting. Without the
  // test of dead it would hold up the queue.
  for (auto& t : targets_)
    if (!t->dead && t->state == State::Connecting) return;
  auto next = std::find_if(targets_.begin(), targets_.end(),
                           [](const auto& t) { return !t->dead && t->state == State::Waiting; });
  if (next == targets_.end()) return;
  Target& target = **next;
  const std::string to = target.address + ":" + std::to_string(options_.hmiPort);
  log_("hmi: target %d connecting from %s to %s", target.id, options_.hmiSource.c_str(), to.c_str());
  target.socket = OpenTcpSocket();
  // Port 0 lets the system choose the source port.
  if (target.socket == kNoSocket || !BindSocket(target.socket, MakeEndpoint(options_.hmiSource, 0))) {
    log_("hmi: target %d cannot use the source address %s: %s", target.id, options_.hmiSource.c_str(),
         SocketErrorText(LastSocketError()).c_str());
    Close(target);
    // The closed target is dead and is passed over by the search, so each nested call takes a
    // later one and the recursion ends with the queue.
    return ConnectNext();
  }
  const ConnectStart start = StartConnect(target.socket, MakeEndpoint(target.address, options_.hmiPort));
  if (start == ConnectStart::Connected) {
    target.state = State::Connecting;
    // The next target is not dialled from here; it waits for Sweep.
    FinishConnect(target);
  } else if (start == ConnectStart::Pending) {
    target.state = State::Connecting;
  } else {
    log_("hmi: target %d cannot connect to %s: %s", target.id, to.c_str(), SocketErrorText(LastSocketError()).c_str());
    Close(target);
    ConnectNext();
  }
}

void Hmi::FinishConnect(Target& target) {
  const int error = TakeSocketError(target.socket);
  // A refused connect reports a refusal; a reset means that the connection was made and the
  // tool reset it before this side looked (it can do so at once, e.g. on Ctrl-C).
  if (error != 0 && !IsReset(error)) {
    log_("hmi: target %d cannot connect to %s:%d: %s", target.id, target.address.c_str(), options_.hmiPort,
         SocketErrorText(error).c_str());
    Close(target);
    return;
  }
  target.state = State::Connected;
  log_("hmi: target %d connected", target.id);
  if (error != 0) {
    log_("hmi: target %d failed: %s", target.id, SocketErrorText(error).c_str());
    Close(target);
    return;
  }
  // A fresh connection's send buffer takes a greeting whole.
  if (!options_.hello.empty()) SendText(target, "hello", options_.hello);
  if (options_.stallAfter == 0) Stall(target);
}

void Hmi::Receive(Target& target, int64_t now) {
  // One buffer serves all targets, since its bytes are hashed before Receive returns. The read
  // size must not exceed it.
  static char buffer[256 * 1024];
  size_t room = static_cast<size_t>(options_.readSize);
  // Stops exactly at the limit: with a limit of 8192 and reads of 5000, a full first read leaves
  // 3192 for the second. The room cannot reach 0 here, because a target stalls as soon as it meets
  // the limit, and a limit of 0 stalls it on connecting. A read of 0 bytes would look like a
  // close.
  if (options_.stallAfter >= 0) room = std::min<uint64_t>(room, uint64_t(options_.stallAfter) - target.count);
  const long n = ReceiveSome(target.socket, buffer, room);
  if (n < 0) {
    const int error = LastSocketError();
    if (WouldBlock(error)) return;
    if (target.count > 0) ReportStream(target, false);
    log_("hmi: target %d failed: %s", target.id, SocketErrorText(error).c_str());
    Close(target);
    return;
  }
  if (n == 0) {
    // The stream is logged without a status text, as the connection is about to be closed.
    if (target.count > 0) ReportStream(target, false);
    log_("hmi: target %d closed by the tool", target.id);
    Close(target);
    return;
  }
  target.count += static_cast<uint64_t>(n);
  target.hash.Add(buffer, static_cast<size_t>(n));
  target.lastReceived = now;
  if (options_.readPauseMs > 0) target.resumeAt = now + options_.readPauseMs;
  if (options_.stallAfter >= 0 && target.count >= uint64_t(options_.stallAfter)) Stall(target);
}

void Hmi::Stall(Target& target) {
  target.stalled = true;
  log_("hmi: target %d stops reading after %llu bytes (fault)", target.id,
       static_cast<unsigned long long>(target.count));
}

void Hmi::Drop(Target& target) {
  const int error = TakeSocketError(target.socket);
  if (error != 0)
    log_("hmi: target %d failed: %s", target.id, SocketErrorText(error).c_str());
  else
    log_("hmi: target %d closed by the tool", target.id);
  Close(target);
}

void Hmi::ReportStream(Target& target, bool sendStatus) {
  // Fetching the digest also restarts the hash. Together with the count set to 0 below, this lets
  // one connection carry several streams, each reported on its own.
  const std::string digest = target.hash.HexAndRestart();
  log_("hmi: target %d received %llu bytes, sha256 %s", target.id, static_cast<unsigned long long>(target.count),
       digest.c_str());
  if (sendStatus) SendText(target, "status", "OK " + std::to_string(target.count) + " bytes");
  target.count = 0;
}

void Hmi::SendText(Target& target, const char* what, const std::string& text) {
  // A single attempt: a partial send is logged and the rest is not sent later.
  const long n = SendSome(target.socket, text.data(), text.size());
  if (n == static_cast<long>(text.size()))
    log_("hmi: target %d sent %s: %s", target.id, what, text.c_str());
  else
    log_("hmi: target %d could not send its %s: %s", target.id, what,
         n < 0 ? SocketErrorText(LastSocketError()).c_str() : "partial send");
}

void Hmi::Close(Target& target) {
  if (target.socket != kNoSocket) CloseSocket(target.socket);
  // Lets Close run again, as the destructor does for targets not yet swept, without closing a
  // socket number that may by then belong to another connection.
  target.socket = kNoSocket;
  target.dead = true;
}

}  // namespace sim
