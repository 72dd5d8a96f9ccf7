/*
 * Holds the end of the help text for Windows, with this platform's ways to interrupt a run and its
 * session log path.
 */
#include "cli/HelpText.h"

namespace cli::help {

const char* const kFooterEnd =
    R"((Ctrl-C, Ctrl-Break, the console window closed, log-off or shut-down, or standard output
closed). With several failures, the code of the first failing PCS or target in command-line
order.

Events are also appended to the session log, %LOCALAPPDATA%\Kelvane\session.log, unless
--no-session-log or KELVANE_SESSION_LOG=off.)";

}  // namespace cli::help
