#pragma once
// How the dialog program ends on SIGTERM, SIGHUP or SIGINT: at once, and during a firmware
// transfer with every TCP connection reset, so that no target ever sees an orderly close
// after a cut-short image. SIGPIPE is ignored (a send to a peer that went away fails with
// EPIPE instead of ending the program).

namespace stopsignals {

// Installs the handlers. Safe to call more than once.
void Install();

// While an object of this class lives (on any thread), a stop signal resets every TCP
// connection of the program before it ends.
class ResetConnectionsOnStop {
public:
  ResetConnectionsOnStop();
  ~ResetConnectionsOnStop();
  ResetConnectionsOnStop(const ResetConnectionsOnStop&) = delete;
  ResetConnectionsOnStop& operator=(const ResetConnectionsOnStop&) = delete;
};

}  // namespace stopsignals
