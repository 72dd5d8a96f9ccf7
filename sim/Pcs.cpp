#include "Pcs.h"

#include "Net.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

Pcs::Pcs(const Options& options, const std::string& password, std::string logPrefix)
    : options_(options), password_(password), log_(std::move(logPrefix)) {}

Pcs::~Pcs() {
  links_.clear();
  if (listener_ >= 0) close(listener_);
}

bool Pcs::Listen(std::string* error) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = SocketAddress(options_.listen, options_.port);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0) {
    *error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t length = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
  listenText_ = Endpoint(a);
  return true;
}

void Pcs::Announce() const {
  log_("sim: HMI connects from %s to port %d, %d target(s), stream idle after %d ms", options_.hmiSource.c_str(),
       options_.hmiPort, options_.targets, options_.idleMs);
  log_("sim: PCS listening on %s", listenText_.c_str());
}

void Pcs::AddWatches(Watches* into, int64_t now) {
  into->push_back({listener_, POLLIN, [this](short, int64_t at) { Accept(at); }});
  for (auto& link : links_) link->AddWatch(into, now);
  hmi_.AddWatches(into);
}

int64_t Pcs::NextDeadline(int64_t now) const {
  int64_t deadline = hmi_.NextDeadline();
  for (const auto& link : links_) deadline = std::min(deadline, link->NextDeadline(now));
  return deadline;
}

void Pcs::RunTimers(int64_t now) {
  for (auto& link : links_) link->RunTimers(now);
  hmi_.RunTimers(now);
}

void Pcs::Sweep() {
  hmi_.Sweep();
  std::erase_if(links_, [](const auto& l) { return l->Dead(); });
}

void Pcs::Accept(int64_t now) {
  while (true) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        log_("pcs: accept failed: %s", std::strerror(errno));
      return;
    }
    // Replies go out as soon as they are written, so that a split reply arrives split.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int id = ++linkCount_;
    log_("pcs: connection %d from %s", id, Endpoint(peer).c_str());
    links_.push_back(std::make_unique<PcsLink>(id, fd, now, PcsLink::Peers{options_, password_, modbus_, hmi_, log_}));
  }
}

}  // namespace sim
