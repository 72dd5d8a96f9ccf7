// The stop events on Windows: the console's, through SetConsoleCtrlHandler. The system runs the
// handler on a thread of its own while the program's other threads go on; the program ends
// there. A program without a console (the dialog started from the desktop) gets none of them.
#include "platform/StopSignals.h"
#include "platform/ConnectionEnd.h"

#include "platform/Types.h"

#include <winsock2.h>

namespace stopsignals {

namespace {

// Socket handles are kernel handles: multiples of 4, numbered from the bottom up as handles are
// made. A program of this size has a few hundred.
constexpr UINT_PTR kHandleLimit = 65536;

void EndEveryConnection() {
  const linger reset{1, 0};  // closing with a zero linger time sends RST
  for (UINT_PTR handle = 4; handle < kHandleLimit; handle += 4) {
    const SOCKET s = handle;
    int type = 0;
    int size = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0 || type != SOCK_STREAM)
      continue;
    sockaddr_storage own{};
    int ownSize = sizeof own;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0) continue;
    if (own.ss_family != AF_INET && own.ss_family != AF_INET6) continue;
    if (connectionend::IsComplete(s))
      connectionend::EndInOrder(s);
    else
      ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    ::closesocket(s);
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  if (EndingConnections()) EndEveryConnection();
  // The exit status of a program that Ctrl-C ended.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void Install() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace stopsignals
