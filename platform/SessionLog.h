#pragma once
// The session log: what was done with the tool, one line per event with a time stamp, kept
// after the program has ended for the technician's service report. It never holds the unlock
// password: no event text carries it.

#include <QString>

#include <cstdint>

namespace sessionlog {

// The environment variable that turns the log off ("off" or "0") for the whole run.
inline constexpr const char* kSwitchVariable = "KELVANE_SESSION_LOG";
// The log never grows beyond this: the line that would pass it first moves the file to
// session.log.1 (replacing the one there) and starts a new one.
inline constexpr std::uint64_t kSizeLimit = 10 * 1024 * 1024;

// On by default; off when KELVANE_SESSION_LOG=off (or 0) is in the environment at first use,
// or after SetEnabled(false).
void SetEnabled(bool on);
bool Enabled();

// The program's name written on each line ("kelvane", the default, or "kelvane-cli").
void SetProgram(const QString& name);

// Appends one line with a time stamp to $XDG_STATE_HOME/kelvane/session.log (default
// ~/.local/state/kelvane/session.log; on Windows %LOCALAPPDATA%\Kelvane\session.log), keeping
// the file within kSizeLimit by rotating one older file (session.log.1). Line breaks in `event`
// become spaces. Thread-safe, and safe between programs writing the same log: a lock (on the
// log's folder; on Windows on session.log.lock beside it) is held across the size check, the
// rotation and the append. The log is never opened through a symbolic link, nor in a folder
// that belongs to another user, and a line that could be written only in part (a full disk) is
// taken back whole. Never throws; a log that cannot be written is skipped, with one warning for
// the whole run on standard error (or where the program sends its warnings: ProgramWarning.h).
void Write(const QString& event);

// The file's path as it would be used now (with / between folders on every system).
QString Path();

namespace test_hooks {
// Forgets SetEnabled and the warning given, and reads the environment again at the next use.
void ReadEnvironmentAgain();
}  // namespace test_hooks

}  // namespace sessionlog
