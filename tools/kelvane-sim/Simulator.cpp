/*
 * Serves Modbus TCP and unlock messages on one port and, after an accepted unlock, dials out to
 * the address it names, all in one loop without locks. Received bytes go through Receive either to
 * HandleModbus, which queues replies for SendDueReplies, or to JudgeUnlock, which lets StartHmi
 * create targets. Data that targets receive is counted and hashed, not stored. Listen must succeed
 * before Run. Each round of Run polls, handles events, runs timers, starts the next target and
 * only then erases what was marked dead, so references to links and targets hold for the whole
 * round.
 */
#include "Simulator.h"

#include "Log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace sim {
namespace {

// The unlock message: 9 password characters and 7..15 characters of address text.
constexpr size_t kUnlockMax = 24;
constexpr size_t kUnlockMin = 16;
constexpr int64_t kUnlockIdleMs = 200;       // after at least kUnlockMin bytes
constexpr int64_t kUnlockShortIdleMs = 2000;  // a message that stays shorter than that

volatile sig_atomic_t stopRequested = 0;

// Sets a flag and nothing more, because little else is allowed in a signal handler; Run tests the
// flag around its wait.
void OnStopSignal(int) { stopRequested = 1; }

// Monotonic, so setting the system clock neither fires nor delays a timer. Values only make sense
// compared with each other: 12 s and 345678901 ns give 12345.
int64_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string Endpoint(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Neither argument is checked here: callers pass dotted IPv4 text and a port that fits 16 bits.
// Port 0 leaves the choice to the kernel, as ConnectNextTarget uses it for the source address.
sockaddr_in SocketAddress(const std::string& address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  return a;
}

// Four decimal numbers 0..255 without leading zeros, separated by dots, and nothing else.
bool IsDottedQuad(const std::string& text) {
  int fields = 0;
  size_t i = 0;
  while (true) {
    const size_t start = i;
    int value = 0;
    // Reading stops after four digits, which is enough to see that a field is too long and keeps
    // value at 9999 or less, so no input can overflow it.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4)
      value = value * 10 + (text[i++] - '0');
    const size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    if (++fields == 4) return i == text.size();
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

// The HMI only ever dials this machine: loopback or an address of one of its interfaces.
bool IsLocalAddress(const in_addr& address) {
  if ((ntohl(address.s_addr) >> 24) == 127) return true;
  ifaddrs* list = nullptr;
  // Without the interface list nothing can be confirmed, so the address counts as foreign and
  // StartHmi doesn't connect.
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next)
    found = i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address.s_addr;
  freeifaddrs(list);
  return found;
}

}  // namespace

// options_ is a reference, so the caller's Options must outlive the simulator.
Simulator::Simulator(const Options& options, std::string password)
    : options_(options), password_(std::move(password)), modbus_(options) {}

Simulator::~Simulator() {
  for (auto& link : links_) CloseLink(*link);
  for (auto& target : targets_) CloseTarget(*target);
  if (listener_ >= 0) close(listener_);
}

bool Simulator::Listen(std::string* error) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  // Lets a restarted simulator bind again while connections of the previous run still linger in
  // TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = SocketAddress(options_.listen, options_.port);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0) {
    *error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port) + ": " +
             std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof a;
  // Reads the address back from the kernel, so that with a configured port of 0 the log shows the
  // port really assigned.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
  listenText_ = Endpoint(a);
  return true;
}

void Simulator::Run() {
  // SIGINT and SIGTERM are let through only while poll waits, so that none is lost.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // From here on both signals stay pending while the loop works. One that arrives between the test
  // of stopRequested and ppoll therefore interrupts ppoll instead of being missed until the next
  // event.
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  // waitMask holds the mask the process started with; removing both signals makes ppoll accept
  // them even if they were inherited as blocked.
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);

  Log("sim: HMI connects from %s to port %d, %d target(s), stream idle after %d ms",
      options_.hmiSource.c_str(), options_.hmiPort, options_.targets, options_.idleMs);
  Log("sim: PCS listening on %s", listenText_.c_str());

  enum class Owner { Listener, Link, Target };
  std::vector<pollfd> fds;
  // Runs parallel to fds: owners[i] tells whose descriptor fds[i] is, so both must be filled in
  // step. The raw pointers stay valid when links_ or targets_ grows during the round, since the
  // vectors hold unique_ptrs and the objects themselves don't move.
  std::vector<std::pair<Owner, void*>> owners;
  while (!stopRequested) {
    const int64_t now = NowMs();
    fds.clear();
    owners.clear();
    fds.push_back({listener_, POLLIN, 0});
    owners.push_back({Owner::Listener, nullptr});
    for (auto& link : links_) {
      // A client that does not read its replies is not read either, once enough of them
      // wait: its requests stay in the network's buffers instead of this process's memory.
      short events = link->replies.size() < kMaxQueuedReplies ? POLLIN : 0;
      // POLLOUT is asked for only when the front reply is due. Asking earlier would wake the loop
      // at once, again and again, as an idle socket is nearly always writable; NextDeadline covers
      // the wait instead.
      if (!link->replies.empty() && link->replies.front().due <= now) events |= POLLOUT;
      fds.push_back({link->fd, events, 0});
      owners.push_back({Owner::Link, link.get()});
    }
    for (auto& target : targets_) {
      if (target->state == TargetState::Waiting) continue;
      // A non-blocking connect reports its end, good or bad, as writability.
      fds.push_back({target->fd, short(target->state == TargetState::Connecting ? POLLOUT : POLLIN), 0});
      owners.push_back({Owner::Target, target.get()});
    }

    const int64_t deadline = NextDeadline(now);
    timespec wait{};
    const timespec* timeout = nullptr;
    if (deadline != INT64_MAX) {
      // A deadline already passed gives 0, so ppoll returns at once. 1250 ms become 1 s and
      // 250000000 ns; no deadline at all leaves timeout null and waits without limit.
      const int64_t ms = std::max<int64_t>(0, deadline - now);
      wait.tv_sec = ms / 1000;
      wait.tv_nsec = (ms % 1000) * 1000000;
      timeout = &wait;
    }
    const int ready = ppoll(fds.data(), fds.size(), timeout, &waitMask);
    if (ready < 0 && errno != EINTR) {
      Log("sim: poll failed: %s", std::strerror(errno));
      break;
    }
    if (stopRequested) break;

    const int64_t after = NowMs();
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      switch (owners[i].first) {
        case Owner::Listener:
          Accept(after);
          break;
        case Owner::Link: {
          Link& link = *static_cast<Link*>(owners[i].second);
          // POLLOUT needs no branch: waking up is enough, since RunTimers calls SendDueReplies for
          // the links later in the same round.
          if (!link.dead && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) Receive(link, after);
          break;
        }
        case Owner::Target: {
          Target& target = *static_cast<Target*>(owners[i].second);
          if (target.dead) break;
          if (target.state == TargetState::Connecting)
            FinishConnect(target);
          else
            Receive(target, after);
          break;
        }
      }
    }
    // The order matters: timers may judge an unlock or close links, ConnectNextTarget follows up
    // on a connect finished above, and erasing comes last because both may still mark entries
    // dead.
    RunTimers(NowMs());
    ConnectNextTarget();
    std::erase_if(links_, [](const auto& l) { return l->dead; });
    std::erase_if(targets_, [](const auto& t) { return t->dead; });
  }
  Log("sim: stopped");
}

// Takes connections until none is waiting. After an early return on EINTR the listener stays
// readable, so the next poll reports it again.
void Simulator::Accept(int64_t now) {
  while (true) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        Log("pcs: accept failed: %s", std::strerror(errno));
      return;
    }
    // Replies go out as soon as they are written, so that a split reply arrives split.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto link = std::make_unique<Link>();
    link->id = ++linkCount_;
    link->fd = fd;
    link->lastReceived = now;
    Log("pcs: connection %d from %s", link->id, Endpoint(peer).c_str());
    links_.push_back(std::move(link));
  }
}

// Reads at most 4096 bytes a call; poll reports any rest in the next round. A close by the peer
// also ends an unlock message, which is then judged without waiting for the idle time.
void Simulator::Receive(Link& link, int64_t now) {
  char buffer[4096];
  const ssize_t n = recv(link.fd, buffer, sizeof buffer, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    Log("pcs: connection %d failed: %s", link.id, std::strerror(errno));
    CloseLink(link);
    return;
  }
  if (n == 0) {
    if (link.kind == Kind::Unlock && !link.judged) JudgeUnlock(link);
    if (link.kind == Kind::Modbus && !link.in.empty())
      Log("modbus: connection %d left %zu bytes of an unfinished frame", link.id, link.in.size());
    Log("pcs: connection %d closed by the peer", link.id);
    CloseLink(link);
    return;
  }
  link.in.append(buffer, static_cast<size_t>(n));
  link.lastReceived = now;
  // Decided once, on the first byte, and kept for the life of the connection.
  if (link.kind == Kind::Unknown) {
    // The unlock message starts with the password's first capital letter; a Modbus TCP
    // frame with its transaction identifier.
    const char first = link.in[0];
    link.kind = first >= 'A' && first <= 'Z' ? Kind::Unlock : Kind::Modbus;
  }
  if (link.kind == Kind::Modbus) {
    HandleModbus(link, now);
  } else if (!link.judged) {
    if (link.in.size() >= kUnlockMax) JudgeUnlock(link);
  } else {
    Log("unlock: connection %d sent %zu more bytes after the message, ignored", link.id, link.in.size());
    link.in.clear();
  }
}

// Answers the complete frames in link.in, in order, and leaves a partial one there for the next
// Receive. When the queue fills up, the remaining frames wait in link.in until RunTimers calls
// again.
void Simulator::HandleModbus(Link& link, int64_t now) {
  while (!link.dead && link.replies.size() < kMaxQueuedReplies) {
    const long length = ModbusServer::FrameLength(link.in);
    if (length < 0) {
      Log("modbus: connection %d sent no Modbus TCP frame, closing it", link.id);
      CloseLink(link);
      return;
    }
    if (length == 0 || link.in.size() < static_cast<size_t>(length)) return;
    const std::string frame = link.in.substr(0, static_cast<size_t>(length));
    link.in.erase(0, static_cast<size_t>(length));

    ModbusServer::Answer answer = modbus_.Handle(frame);
    std::string faults;
    Reply reply;
    reply.bytes = std::move(answer.reply);
    reply.due = now;
    if (answer.faulty) {
      // Counted from now, not from the previous reply: with a delay of 500 ms two requests handled
      // together are both due 500 ms later. Order still holds, because only the front of the queue
      // is ever sent.
      reply.due += options_.replyDelayMs;
      reply.splitMs = options_.splitReplyMs;
      reply.closeAfter = options_.closeAfter;
      if (options_.replyDelayMs > 0) faults += "; reply delayed " + std::to_string(options_.replyDelayMs) + " ms";
      if (reply.splitMs >= 0) faults += "; reply sent byte by byte, " + std::to_string(reply.splitMs) + " ms apart";
      if (reply.closeAfter >= 0)
        faults += "; link closes after " + std::to_string(reply.closeAfter) + " bytes of the reply";
    }
    Log("modbus: %s%s", answer.event.c_str(), faults.c_str());
    if (!reply.bytes.empty()) link.replies.push_back(std::move(reply));
    SendDueReplies(link, now);
  }
}

// Sends from the front of the queue until a reply isn't due, the socket is full or the link
// closes. May close the link, so callers must check dead before using it further.
void Simulator::SendDueReplies(Link& link, int64_t now) {
  while (!link.dead && !link.replies.empty()) {
    Reply& reply = link.replies.front();
    if (reply.due > now) return;
    size_t limit = reply.bytes.size();
    // A 12-byte reply with closeAfter 5 sends 5 bytes and closes; with 0 it closes without
    // sending, and with 20 it closes after all 12.
    if (reply.closeAfter >= 0) limit = std::min(limit, static_cast<size_t>(reply.closeAfter));
    if (reply.sent < limit) {
      const size_t chunk = reply.splitMs >= 0 ? 1 : limit - reply.sent;
      const ssize_t n = send(link.fd, reply.bytes.data() + reply.sent, chunk, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;  // POLLOUT brings us back
        Log("pcs: connection %d: send failed: %s", link.id, std::strerror(errno));
        CloseLink(link);
        return;
      }
      reply.sent += static_cast<size_t>(n);
      if (reply.sent < limit) {
        // Moves the due time of the reply itself, so the next pass returns and NextDeadline wakes
        // the loop for the next byte. With splitMs 0 the bytes follow at once, still one per send.
        if (reply.splitMs >= 0) reply.due = now + reply.splitMs;
        continue;
      }
    }
    if (reply.closeAfter >= 0) {
      Log("pcs: connection %d closed after %zu bytes of a reply (fault)", link.id, reply.sent);
      CloseLink(link);
      return;
    }
    link.replies.pop_front();
  }
}

// Judges a message once; the link stays open and later bytes are only logged and dropped. Of 30
// bytes the first 24 are judged and 6 reported as extra.
void Simulator::JudgeUnlock(Link& link) {
  link.judged = true;
  const std::string message = link.in.substr(0, kUnlockMax);
  const size_t extra = link.in.size() - message.size();
  link.in.clear();
  const std::string address = message.size() > 9 ? message.substr(9) : std::string();
  // compare takes password_ as a whole, so only a password of exactly nine characters can match.
  // Nine bytes without an address pass here and fail as a malformed address.
  if (message.size() < 9 || message.compare(0, 9, password_) != 0) {
    Log("unlock: wrong password rejected (%zu bytes)", message.size());
  } else if (!IsDottedQuad(address)) {
    Log("unlock: malformed address rejected (%zu bytes)", message.size());
  } else {
    Log("unlock: password accepted, PC address %s (%zu bytes)", address.c_str(), message.size());
    StartHmi(address);
  }
  if (extra > 0) Log("unlock: connection %d sent %zu more bytes after the message, ignored", link.id, extra);
}

// Expects an address that passed IsDottedQuad. Each accepted unlock adds another set of targets
// behind those already there, with ids counting on.
void Simulator::StartHmi(const std::string& address) {
  in_addr a{};
  inet_pton(AF_INET, address.c_str(), &a);
  if (!IsLocalAddress(a)) {
    Log("hmi: %s is not an address of this machine, not connecting", address.c_str());
    return;
  }
  for (int i = 0; i < options_.targets; ++i) {
    auto target = std::make_unique<Target>();
    target->id = ++targetCount_;
    target->address = address;
    targets_.push_back(std::move(target));
  }
  ConnectNextTarget();
}

// Targets connect one after the other, so that the update server accepts them in order.
void Simulator::ConnectNextTarget() {
  for (auto& t : targets_)
    if (!t->dead && t->state == TargetState::Connecting) return;
  // Targets are appended and searched from the front, so they connect in id order.
  auto next = std::find_if(targets_.begin(), targets_.end(),
                           [](const auto& t) { return !t->dead && t->state == TargetState::Waiting; });
  if (next == targets_.end()) return;
  Target& target = **next;
  const std::string to = target.address + ":" + std::to_string(options_.hmiPort);
  Log("hmi: target %d connecting from %s to %s", target.id, options_.hmiSource.c_str(), to.c_str());
  target.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in source = SocketAddress(options_.hmiSource, 0);
  if (target.fd < 0 || bind(target.fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    Log("hmi: target %d cannot use the source address %s: %s", target.id, options_.hmiSource.c_str(),
        std::strerror(errno));
    CloseTarget(target);
    // The failed target is dead now and skipped by the search, so the recursion ends once no
    // waiting target is left.
    return ConnectNextTarget();
  }
  sockaddr_in server = SocketAddress(target.address, options_.hmiPort);
  if (connect(target.fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
    target.state = TargetState::Connecting;
    FinishConnect(target);
  } else if (errno == EINPROGRESS) {
    target.state = TargetState::Connecting;
  } else {
    Log("hmi: target %d cannot connect to %s: %s", target.id, to.c_str(), std::strerror(errno));
    CloseTarget(target);
    ConnectNextTarget();
  }
}

// Collects the result of the connect from SO_ERROR, where 0 means success. It doesn't start the
// next target; Run does so in the same round.
void Simulator::FinishConnect(Target& target) {
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(target.fd, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) {
    Log("hmi: target %d cannot connect to %s:%d: %s", target.id, target.address.c_str(), options_.hmiPort,
        std::strerror(error));
    CloseTarget(target);
    return;
  }
  target.state = TargetState::Connected;
  Log("hmi: target %d connected", target.id);
}

void Simulator::Receive(Target& target, int64_t now) {
  // Static to keep 256 KiB off the stack. Targets can share it because the bytes are hashed before
  // the call returns.
  static char buffer[256 * 1024];
  const ssize_t n = recv(target.fd, buffer, sizeof buffer, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    // count is above 0 only for bytes not yet reported. No status is sent, as the connection has
    // ended.
    if (target.count > 0) ReportStream(target, false);
    Log("hmi: target %d failed: %s", target.id, std::strerror(errno));
    CloseTarget(target);
    return;
  }
  if (n == 0) {
    if (target.count > 0) ReportStream(target, false);
    Log("hmi: target %d closed by the tool", target.id);
    CloseTarget(target);
    return;
  }
  target.count += static_cast<uint64_t>(n);
  target.hash.addData(QByteArrayView(buffer, n));
  target.lastReceived = now;
}

void Simulator::ReportStream(Target& target, bool sendStatus) {
  const QByteArray digest = target.hash.result().toHex();
  Log("hmi: target %d received %llu bytes, sha256 %s", target.id,
      static_cast<unsigned long long>(target.count), digest.constData());
  if (sendStatus) {
    const std::string status = "OK " + std::to_string(target.count) + " bytes";
    const ssize_t n = send(target.fd, status.data(), status.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(status.size()))
      Log("hmi: target %d sent status: %s", target.id, status.c_str());
    else
      Log("hmi: target %d could not send its status: %s", target.id,
          n < 0 ? std::strerror(errno) : "partial send");
  }
  // Starts a new stream on the same connection: later bytes get their own count and digest. A
  // count of 0 also switches off the idle timer, so a stream is reported once.
  target.count = 0;
  target.hash.reset();
}

// Has to name the same conditions as RunTimers: a timer missing here would fire only when
// something else wakes the loop. 17 unlock bytes last received at 1000 give 1200, 12 bytes give
// 3000.
int64_t Simulator::NextDeadline(int64_t now) const {
  int64_t deadline = INT64_MAX;
  for (const auto& link : links_) {
    if (link->kind == Kind::Unlock && !link->judged && !link->in.empty())
      deadline = std::min(deadline, link->lastReceived + (link->in.size() >= kUnlockMin ? kUnlockIdleMs
                                                                                        : kUnlockShortIdleMs));
    // A reply already due is left out, because POLLOUT waits for it; its past time would make
    // ppoll return at once until the socket drains.
    if (!link->replies.empty() && link->replies.front().due > now)
      deadline = std::min(deadline, link->replies.front().due);
  }
  for (const auto& target : targets_)
    if (target->state == TargetState::Connected && target->count > 0)
      deadline = std::min(deadline, target->lastReceived + options_.idleMs);
  return deadline;
}

void Simulator::RunTimers(int64_t now) {
  for (auto& link : links_) {
    if (link->dead) continue;
    if (link->kind == Kind::Unlock && !link->judged && !link->in.empty()) {
      const int64_t idle = link->in.size() >= kUnlockMin ? kUnlockIdleMs : kUnlockShortIdleMs;
      if (now - link->lastReceived >= idle) JudgeUnlock(*link);
    }
    // Must come before the test below: sending may free places in the queue, and held-back
    // requests have no deadline of their own.
    SendDueReplies(*link, now);
    // Requests held back while its queue was full get their turn.
    if (link->kind == Kind::Modbus && !link->in.empty() && link->replies.size() < kMaxQueuedReplies)
      HandleModbus(*link, now);
  }
  for (auto& target : targets_)
    if (!target->dead && target->state == TargetState::Connected && target->count > 0 &&
        now - target->lastReceived >= options_.idleMs)
      ReportStream(*target, true);
}

// Can be called twice, as the destructor may do: fd is -1 after the first call. The Link itself
// stays until Run erases it, since callers still hold references; replies not yet sent are lost
// with it.
void Simulator::CloseLink(Link& link) {
  if (link.fd >= 0) close(link.fd);
  link.fd = -1;
  link.dead = true;
}

void Simulator::CloseTarget(Target& target) {
  if (target.fd >= 0) close(target.fd);
  target.fd = -1;
  target.dead = true;
}

}  // namespace sim
