#pragma once
// The dialog program's words before its window opens (its help, its version, why no window
// can be opened) and how they reach the person who started it. What differs by system is in
// posix/ProgramText.cpp and win32/ProgramText.cpp.

#include "platform/ProgramWarning.h"

#include <cstdio>
#include <string>

namespace programtext {

// The parts of the help that differ by system: where the program runs when started from the
// menu, where the session log goes, and where to read more.
extern const char* const kStartFolder;
extern const char* const kSessionLogPlace;
extern const char* const kMore;

// Why no window can be opened, and what to do, in one line.
std::string NoDisplayLine();

// Writes `text` to `stream` (stdout or stderr) where the person who started the program sees
// it. On Windows the dialog has no console of its own: the text goes to the standard stream
// when the parent set one (a redirection), else to the console of the command prompt it was
// started from, else into a message box.
void Say(std::FILE* stream, const std::string& text);

// The dialog program's way with its warnings, for programwarning::SetOutput. On Linux none of
// its own (nullptr): standard error. On Windows the way of Say to standard error, except that a
// warning the dialog tells again is not put into a box: a box before the window would hold up
// the start for what the dialog says anyway when it counts; one that nothing else tells (a
// session log that cannot be written) is shown in a box.
extern const programwarning::Output kWarningOutput;

}  // namespace programtext
