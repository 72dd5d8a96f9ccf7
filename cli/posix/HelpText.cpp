/*
 * Holds the end of the help text for this platform; it opens with a bracketed list of what
 * interrupts a run, which the text before must lead into.
 */
#include "cli/HelpText.h"

namespace cli::help {

const char* const kFooterEnd =
    R"((Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, or standard output closed). With several failures, the
code of the first failing PCS or target in command-line order.

Events are also appended to the session log, $XDG_STATE_HOME/kelvane/session.log
(~/.local/state/kelvane/session.log), unless --no-session-log or KELVANE_SESSION_LOG=off.
Manual pages: kelvane-cli(1), kelvane-cli-update(1), kelvane-cli-batch(1), kelvane-cli-check(1),
kelvane-cli-read(1).)";

}  // namespace cli::help
