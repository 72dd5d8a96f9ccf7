#pragma once
// How a TCP connection ends when it is closed, also when the program is stopped by a signal:
// in order only once it is marked complete (its peer has acknowledged everything it was to
// have, such as a target with the whole firmware image), otherwise as the socket's own
// setting says. A stop signal resets every connection that is not marked complete, so that no
// peer takes a cut-short stream for a whole one, and ends the marked ones in order, so that a
// peer that trusts the orderly end keeps what it has.
//
// The marks are kept per descriptor in a table of atomic words: IsComplete and EndInOrder use
// nothing but system calls and lock-free loads, and may be called in a signal handler.

#include "platform/SocketCalls.h"

namespace connectionend {

using asyncsocket::sys::Socket;

// Marks the connection on `fd` complete, or takes the mark away. Sockets numbered beyond the
// table (65,536 and up) are never marked: they are reset on a stop signal.
void MarkComplete(Socket fd, bool complete);
bool IsComplete(Socket fd);

// Ends the connection on `fd` in order: what the peer sent and no one read is dropped first
// (a close with unread bytes would be a reset), then the peer is told that nothing more
// comes. The descriptor stays open. Async-signal-safe.
void EndInOrder(Socket fd);

// Closes `fd`: a connection marked complete is ended in order first, and the mark goes.
void Close(Socket fd);

}  // namespace connectionend
