#include "cli/StandardStreams.h"

#include "Win32Errno.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace cli::stdstreams {

namespace {

constexpr DWORD kLook = 200;  // ms between looks at `stopRequested` while input is awaited

UINT g_outputCodePage = 0;

}  // namespace

std::size_t ReadStandardInput(char* buffer, std::size_t capacity, const std::function<bool()>& stopRequested,
                              int* error) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const DWORD type = ::GetFileType(input);
  for (;;) {
    if (stopRequested()) return 0;
    if (type == FILE_TYPE_PIPE) {
      // A pipe cannot be waited on: what it holds is looked at instead, so that no read blocks.
      DWORD available = 0;
      if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // its writer has gone: the end
        *error = win32::LastErrno();
        return 0;
      }
      if (available == 0) {
        ::Sleep(20);
        continue;
      }
    } else if (type == FILE_TYPE_CHAR && ::WaitForSingleObject(input, kLook) == WAIT_TIMEOUT) {
      continue;  // a console's handle is signalled while input events wait
    }
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (::ReadFile(input, buffer, asked, &got, nullptr)) {
      // Ctrl-C ends a console's read with nothing, as an end of input would: the console's
      // handler is given time to say which it was.
      if (got == 0 && type == FILE_TYPE_CHAR) ::Sleep(kLook / 2);
      return got;
    }
    const DWORD fault = ::GetLastError();
    if (fault == ERROR_BROKEN_PIPE || fault == ERROR_HANDLE_EOF) return 0;
    if (fault == ERROR_OPERATION_ABORTED) continue;
    *error = win32::ErrnoFromWin32(fault);
    return 0;
  }
}

bool PrepareTerminal() {
  // Our text is UTF-8; the console's own code page comes back when the program ends.
  if (const UINT codePage = ::GetConsoleOutputCP(); codePage != 0 && codePage != CP_UTF8 && g_outputCodePage == 0) {
    g_outputCodePage = codePage;
    ::SetConsoleOutputCP(CP_UTF8);
    std::atexit([] { ::SetConsoleOutputCP(g_outputCodePage); });
  }
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(error, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace cli::stdstreams
