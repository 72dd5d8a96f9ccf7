// The stop events on Windows. A program with a console gets the console's through
// SetConsoleCtrlHandler, which the system runs on a thread of its own while the program's other
// threads go on. The dialog has no console: what stops it from outside is the end of the
// Windows session (log-off, shut-down, restart), which comes as WM_QUERYENDSESSION and then
// WM_ENDSESSION to each of the program's top-level windows; the system ends the program once
// they have returned. A hidden top-level window on a thread of its own takes them, so that they
// are answered at once also while the dialog's thread is busy in a transfer. Either way the
// program ends there, its connections ended as StopSignals.h says.
#include "platform/StopSignals.h"
#include "platform/ConnectionEnd.h"

#include "platform/Types.h"

namespace stopsignals {

namespace {

[[noreturn]] void Stop() {
  if (EndingConnections()) connectionend::EndEveryConnection();
  // The exit status of a program that Ctrl-C ended, whatever stopped it.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: Stop();
    default: return FALSE;
  }
}

LRESULT CALLBACK OnSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The program never holds the session up: it ends when asked.
    case WM_QUERYENDSESSION: return TRUE;
    // FALSE: another program refused, and the session goes on. TRUE with ENDSESSION_CLOSEAPP
    // in lParam: an installer closes the program to replace its files; it ends all the same.
    case WM_ENDSESSION:
      if (wParam) Stop();
      return 0;
    default: return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

DWORD WINAPI SessionWatch(void*) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = OnSessionMessage;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"KelvaneSessionEnd";
  if (!::RegisterClassW(&windowClass)) return 1;
  // Top-level, as the session's messages go to top-level windows only (not to a message-only
  // window), and never shown.
  if (!::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr))
    return 1;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}

}  // namespace

void Install() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  static const bool watching = [] {
    const HANDLE thread = ::CreateThread(nullptr, 0, SessionWatch, nullptr, 0, nullptr);
    if (!thread) return false;
    ::CloseHandle(thread);
    return true;
  }();
  (void)watching;
}

}  // namespace stopsignals
