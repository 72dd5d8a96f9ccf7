#pragma once
// How a TCP connection ends when it is closed, also when the program is stopped by a signal:
// in order only once it is marked complete (its peer has acknowledged everything it was to
// have, such as a target with the whole firmware image), otherwise as the socket's own
// setting says. A stop signal resets every connection of the layer's that is not marked
// complete, so that no peer takes a cut-short stream for a whole one, and ends the marked ones
// in order, so that a peer that trusts the orderly end keeps what it has.
//
// The layer keeps every socket it opens (CAsyncSocket's, CSocket's and winsock::socket's) in a
// table of atomic words, with its mark, until it closes it; a stop reaches exactly those, and
// leaves alone whatever else the process holds. EndEveryConnection, IsComplete and EndInOrder
// use nothing but system calls and lock-free loads, and may be called in a signal handler.

#include "platform/SocketCalls.h"

#include <cstddef>

namespace connectionend {

using asyncsocket::sys::Socket;

// How many sockets the table holds: descriptors 0 to kTableSlots - 1 on Linux, handle values
// below 4 * kTableSlots on Windows (its handles are multiples of 4).
inline constexpr std::size_t kTableSlots = std::size_t{1} << 20;

// Takes `fd`, just opened, into the table. When it does not fit, a socket that a stop could not
// reach must not stay open: `fd` is closed (a connection on it reset) and the answer is false,
// for the caller to fail with EMFILE (too many open files).
bool Adopt(Socket fd);
// Takes `fd` out of the table, with its mark, before it is closed.
void Unregister(Socket fd);

// Marks the connection on `fd` complete, or takes the mark away.
void MarkComplete(Socket fd, bool complete);
bool IsComplete(Socket fd);

// Ends the connection on `fd` in order: what the peer sent and no one read is dropped first
// (a close with unread bytes would be a reset), then the peer is told that nothing more
// comes. The descriptor stays open. Async-signal-safe.
void EndInOrder(Socket fd);

// Closes `fd`: a connection marked complete is ended in order first; it leaves the table.
void Close(Socket fd);

// For a stop: every socket in the table is closed, the connections marked complete ended in
// order first, every other one reset. Async-signal-safe.
void EndEveryConnection();

}  // namespace connectionend
