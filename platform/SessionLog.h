#pragma once
// The session log: one line per event with a time stamp, kept for the service report.

#include <QString>

namespace sessionlog {

// On by default; off when KELVANE_SESSION_LOG=off (or 0) is in the environment at first use,
// or after SetEnabled(false).
void SetEnabled(bool on);
bool Enabled();

// The program's name written on each line ("kelvane" or "kelvane-cli").
void SetProgram(const QString& name);

// Appends one line with a time stamp to $XDG_STATE_HOME/kelvane/session.log (default
// ~/.local/state/kelvane/session.log), keeping the file within 10 MiB by rotating one older
// file (session.log.1). Thread-safe. Never throws; a log that cannot be written is skipped
// (one warning on standard error).
void Write(const QString& event);

// The file's path as it would be used now.
QString Path();

}  // namespace sessionlog
