#pragma once
// The parts of the help that differ by system, in posix/HelpText.cpp and win32/HelpText.cpp.

namespace cli::help {

// The end of the main help: what interrupts a run (exit status 130), where the session log
// goes, where to read more.
extern const char* const kFooterEnd;

}  // namespace cli::help
