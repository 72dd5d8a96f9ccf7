#pragma once
// The errno value for a Windows error code, so that the Windows backends of kelvane-cli report
// their failures in the same words as the Linux ones.

#include <windows.h>

namespace cli::win32 {

// EIO for a code without a nearer counterpart.
int ErrnoFromWin32(DWORD error);
// The errno value for GetLastError().
int LastErrno();

}  // namespace cli::win32
