#include "cli/Interrupt.h"

#include <windows.h>

namespace cli::interrupt {

namespace {

// The system runs the handler on a thread of its own, as the signal thread on Linux.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  Request();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The console is closing, or the user logs off or the system shuts down: the system ends the
  // program as soon as this returns (and after 5 s at the latest). It is held here, so that the
  // run ends its connections as after Ctrl-C and the program ends on its own before that.
  ::Sleep(10000);
  return TRUE;
}

}  // namespace

void Install() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace cli::interrupt
