/*
 * Plays one PCS by passing each step of the caller's event loop on to its listener, its links and
 * its HMI. In each round the caller collects watches and the nearest deadline, waits, calls the
 * ready watches, runs the timers and sweeps. The watches hold plain pointers to this object and
 * its links, so a closed link stays in place until Sweep, when the round's callbacks are over.
 */
#include "Pcs.h"

#include "Net.h"

#include <algorithm>

namespace sim {

// The password is kept by reference, so the caller's string must outlive this object.
Pcs::Pcs(const Options& options, const std::string& password, std::string logPrefix)
    : options_(options), password_(password), log_(std::move(logPrefix)) {}

Pcs::~Pcs() {
  // Links refer to hmi_, modbus_ and log_, so they go while those still exist.
  links_.clear();
  if (listener_ != kNoSocket) CloseSocket(listener_);
}

bool Pcs::Listen(std::string* error) {
  listener_ = OpenTcpSocket();
  if (listener_ == kNoSocket) {
    *error = "cannot create a socket: " + SocketErrorText(LastSocketError());
    return false;
  }
  AllowPortReuse(listener_);
  if (!BindSocket(listener_, MakeEndpoint(options_.listen, options_.port)) || !ListenOn(listener_, 16)) {
    *error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port) + ": " +
             SocketErrorText(LastSocketError());
    return false;
  }
  // Read back from the socket, because with port 0 the system picks the port.
  listenText_ = EndpointText(LocalEndpoint(listener_));
  return true;
}

void Pcs::Announce() const {
  log_("sim: HMI connects from %s to port %d, %d target(s), stream idle after %d ms", options_.hmiSource.c_str(),
       options_.hmiPort, options_.targets, options_.idleMs);
  log_("sim: PCS listening on %s", listenText_.c_str());
}

void Pcs::AddWatches(Watches* into, int64_t now) {
  into->push_back({listener_, kReadable, [this](short, int64_t at) { Accept(at); }});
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
  // One wake-up may stand for several waiting connections, so it accepts until none is left.
  while (true) {
    Ipv4Endpoint peer;
    const SocketId socket = AcceptConnection(listener_, &peer);
    if (socket == kNoSocket) {
      const int error = LastSocketError();
      if (!WouldBlock(error)) log_("pcs: accept failed: %s", SocketErrorText(error).c_str());
      return;
    }
    // Replies go out as soon as they are written, so that a split reply arrives split.
    SendAtOnce(socket);
    const int id = ++linkCount_;
    log_("pcs: connection %d from %s", id, EndpointText(peer).c_str());
    // Links are held by pointer, so growing the vector does not move those that this round's other
    // watches point to.
    links_.push_back(
        std::make_unique<PcsLink>(id, socket, now, PcsLink::Peers{options_, password_, modbus_, hmi_, log_}));
  }
}

}  // namespace sim
