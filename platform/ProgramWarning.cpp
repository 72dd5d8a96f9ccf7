/*
 * Sends a warning line to the function in g_output, or to standard error while none is set.
 */
#include "platform/ProgramWarning.h"

#include <cstdio>

namespace programwarning {

namespace {
Output g_output = nullptr;
}  // namespace

void SetOutput(Output output) { g_output = output; }

void Give(const QString& line, ToldAgain again) {
  if (g_output) {
    g_output(line, again);
    return;
  }
  std::fputs(line.toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
}

}  // namespace programwarning
