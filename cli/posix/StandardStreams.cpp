/*
 * Reads standard input in a way that a stop request can end, and tells whether standard error is a
 * terminal.
 */
#include "cli/StandardStreams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace cli::stdstreams {

std::size_t ReadStandardInput(char* buffer, std::size_t capacity, const std::function<bool()>& stopRequested,
                              int* error) {
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 200);
    // A stop returns 0 like the end of input, with *error untouched; only stopRequested tells them
    // apart.
    if (stopRequested()) return 0;
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    *error = errno;
    return 0;
  }
}

bool PrepareTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace cli::stdstreams
