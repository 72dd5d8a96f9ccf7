/*
 * Keeps each Link in the program-wide list from construction to destruction, and closes its socket
 * at the end.
 */
#include "platform/SocketLink.h"

#include "platform/ConnectionEnd.h"

#include <algorithm>

namespace asyncsocket::detail {

std::vector<Link*>& Links() {
  static auto* links = new std::vector<Link*>;
  return *links;
}

Link::Link(NotificationTarget* owner_, sys::Socket fd_, Role role_) : owner(owner_), fd(fd_), role(role_) {
  Links().push_back(this);
}

Link::~Link() {
  // Stops the watching before the descriptor it watches is closed.
  notifier.reset();
  if (fd != sys::kNoSocket) connectionend::Close(fd);
  auto& links = Links();
  links.erase(std::remove(links.begin(), links.end(), this), links.end());
}

}  // namespace asyncsocket::detail
