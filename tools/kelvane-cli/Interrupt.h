#pragma once
// Ctrl-C and SIGTERM as a request to stop: the running pair or chunk ends, connections close,
// and the program says what was done. The signals are taken by a thread of their own, so no
// wait of the program is ever cut short by one (a select that returned EINTR would look like a
// broken link).

namespace cli::interrupt {

// Blocks SIGINT and SIGTERM in the calling thread and in every thread started after it, and
// starts the thread that waits for them. Call first in main.
void Install();

// True once either signal came.
bool Requested();

}  // namespace cli::interrupt
