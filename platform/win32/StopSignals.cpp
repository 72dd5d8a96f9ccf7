// The stop events on Windows: the console's, through SetConsoleCtrlHandler. The system runs the
// handler on a thread of its own while the program's other threads go on; the program ends
// there. A program without a console (the dialog started from the desktop) gets none of them.
#include "platform/StopSignals.h"
#include "platform/ConnectionEnd.h"

#include "platform/Types.h"

namespace stopsignals {

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  if (EndingConnections()) connectionend::EndEveryConnection();
  // The exit status of a program that Ctrl-C ended.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void Install() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace stopsignals
