#pragma once
// How the dialog program ends when it is told to stop (SIGTERM, SIGHUP or SIGINT on Linux;
// on Windows the end of the session: log-off, shut-down, restart; and for a program with a
// console the console's Ctrl-C, Ctrl-Break and close): at once, and during a firmware transfer
// with every connection that the sockets layer opened reset but those marked complete (a
// target that has acknowledged the whole image), which end in order: no target ever sees an
// orderly close after a cut-short image, and none that has the whole one sees a reset. On
// Linux SIGPIPE is ignored (a send to a peer that went away fails with EPIPE instead of
// ending the program).

namespace stopsignals {

// Installs the handlers. Safe to call more than once.
void Install();

// While an object of this class lives (on any thread), a stop signal resets every connection
// of the layer's that is not marked complete (ConnectionEnd.h) and ends the marked ones in
// order before the program ends. Sockets that the layer did not open are left alone.
class EndConnectionsOnStop {
public:
  EndConnectionsOnStop();
  ~EndConnectionsOnStop();
  EndConnectionsOnStop(const EndConnectionsOnStop&) = delete;
  EndConnectionsOnStop& operator=(const EndConnectionsOnStop&) = delete;
};

// An EndConnectionsOnStop lives now. A lock-free load: safe in a signal handler.
bool EndingConnections();

}  // namespace stopsignals
