#pragma once
// Standard input read as it comes and whether standard error is a terminal, the parts of the
// standard streams that differ by system. Implemented in cli/posix and cli/win32.

#include <cstddef>
#include <functional>

namespace cli::stdstreams {

// Reads up to `capacity` bytes of standard input into `buffer`, as a source of the batch
// file's line reader, so that the input is never held whole. Returns 0 at its end, and also
// when it could not be read (`*error` holds the errno value) or when `stopRequested` said so
// while it waited; a wait for input looks at `stopRequested` five times a second.
std::size_t ReadStandardInput(char* buffer, std::size_t capacity, const std::function<bool()>& stopRequested,
                              int* error);

// Whether standard error is a terminal that takes the live progress line (a carriage return
// and "erase to the end of the line"). On Windows the console is set up for that and for
// UTF-8 text first; a console that cannot take it gets the plain lines.
bool PrepareTerminal();

}  // namespace cli::stdstreams
