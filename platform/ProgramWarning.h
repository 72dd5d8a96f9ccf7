#pragma once
// A warning of a program that goes on all the same (a setting it cannot use, a session log it
// cannot write): one line for the person who started it. It goes to standard error unless the
// program has set another way at start: kelvane.exe on Windows has no console, and its
// standard error reaches no one unless the parent redirected it (platform/entry/ProgramText.h).

#include <QString>

namespace programwarning {

// Whether the program tells the same again where it counts (the dialog's "Send password" says
// what is wrong with the password setting). A warning that nothing else tells may need to
// interrupt the person; one that is told again need not.
enum class ToldAgain { No, Yes };

using Output = void (*)(const QString& line, ToldAgain again);

// Where warnings go from now on; nullptr: standard error. Set at start, before any thread.
void SetOutput(Output output);

// Gives `line` (ended by a line break) to the output set, in the system's 8-bit encoding on
// standard error. Called with no lock held: an output may wait for the person.
void Give(const QString& line, ToldAgain again);

}  // namespace programwarning
