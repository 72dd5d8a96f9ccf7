#pragma once
// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT as a request to stop: the running pair or chunk ends,
// connections close (firmware targets with a reset), and the program says what was done. The
// signals are taken by a thread of their own, so no wait of the program is ever cut short by
// one (a select that returned EINTR would look like a broken link). A standard output whose
// reader has gone (a pipe into `head`) is a request to stop as well: SIGPIPE is ignored, so
// the run ends through the same path instead of dying with cut-short images on the wire.
// On Windows the console's Ctrl-C, Ctrl-Break and close events (and log-off and shut-down)
// are the stop signals; a standard output whose reader has gone is found by the write that
// fails, as Windows tells it no other way.

namespace cli::interrupt {

// Blocks the stop signals in the calling thread and in every thread started after it, ignores
// SIGPIPE, and starts the threads that wait for the signals and for the end of a piped standard
// output; on Windows installs the console's handler. Call first in main. (cli/posix, cli/win32)
void Install();

// True once a stop signal came or standard output was found closed.
bool Requested();

// Asks the run to stop, as a signal would (e.g. a write to standard output failed with EPIPE).
void Request();

}  // namespace cli::interrupt
