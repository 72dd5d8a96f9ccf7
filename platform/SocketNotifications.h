#pragma once
// The delivery of socket notifications on the user-interface thread.
//
// A QSocketNotifier watches each socket that listens or is connected. When one becomes ready
// its notifier is switched off and the socket joins a queue; a posted event has whichever
// event loop runs next (also a nested modal one) deliver from that queue, in turns of at most
// 10 ms, after which input and painting get their turn. Before a notification is delivered
// the socket is checked again without waiting, since a blocking call may have taken what it
// signalled. Blocking calls and NotificationHold hold the queue: while any holds it, sockets
// that become ready are queued but nothing is delivered.

#include "platform/SocketLink.h"

#include <chrono>
#include <optional>
#include <vector>

namespace asyncsocket::detail {

using Clock = std::chrono::steady_clock;

// How often a blocking call that waits lets the windows repaint.
inline constexpr std::chrono::milliseconds kPaintInterval{20};

// Makes the calling thread the one on which every notification is delivered.
void StartDispatcher();
// Starts watching a socket that listens or is connected.
void StartNotifications(Link& link);
// Accept or Receive was called on the socket: a handler that calls it gets a further
// notification when more is waiting; a paused socket is watched again.
void NoteCall(Link& link);

// Holding the queue; nested holds count, and the last release delivers what has gathered.
void BeginHold();
void EndHold();

// Waits at most one paint interval, and no later than `until`, for any of `own` to become
// ready for its events (kNoSocket is passed over). Meanwhile windows are repainted
// and nothing else runs; the other sockets that become ready are held in the delivery queue in
// the order in which they do; `reading` (may be null) is not held, as the call takes what it
// signals. Returns how many of `own` are ready (their revents set), 0 when none is, -1 when the
// wait fails.
int WaitSlice(std::vector<pollfd>& own, const Link* reading, Clock::time_point until);

// Waits until `self` is ready for `events` (POLLIN or POLLOUT), or until `deadline`.
// Returns the poll result events of `self`, 0 when the deadline has passed, -1 when the
// wait fails.
int WaitReady(Link& self, short events, std::optional<Clock::time_point> deadline);

}  // namespace asyncsocket::detail
