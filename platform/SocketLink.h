#pragma once
// One open socket of CAsyncSocket and its notification state, shared by the socket object,
// the notification machinery and the blocking sends.

#include "platform/NotificationTarget.h"
#include "platform/SocketCalls.h"

#include <QSocketNotifier>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace asyncsocket::detail {

enum class Role { Bound, Listening, Connected };

// One open socket. The owning CAsyncSocket holds it; the delivery queue refers to it weakly,
// and a running handler keeps it alive, so that the owner may close or delete itself inside
// its own handler.
struct Link : std::enable_shared_from_this<Link> {
  Link(NotificationTarget* owner, sys::Socket fd, Role role);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  NotificationTarget* owner;  // null once the socket has been closed
  sys::Socket fd;             // kNoSocket once closed, or once a reset has closed it (Windows)
  Role role;
  // Watches for readability from Listen or Accept on. Enabled exactly while the socket is
  // armed: no notification queued or running, none paused, and no OnClose delivered yet.
  std::unique_ptr<QSocketNotifier> notifier;
  bool queued = false;           // an entry waits in the delivery queue
  bool inHandler = false;        // its OnAccept / OnReceive handler runs
  bool calledInHandler = false;  // that handler has called Accept / Receive
  bool pausedUntilCall = false;  // a handler did not call Accept / Receive; resume when it is
  bool closeDelivered = false;   // OnClose has been delivered; nothing follows
  std::uint64_t handed = 0;      // bytes handed to the connection since it opened
  // What the peer had acknowledged when the connection was reset; the system's counts of a
  // reset connection no longer tell.
  std::optional<std::uint64_t> acknowledgedAtReset;
};

// Every open socket, for the waits of blocking calls. Never destroyed: a program-wide socket
// may be closed by its destructor after every other static has gone.
std::vector<Link*>& Links();

}  // namespace asyncsocket::detail
