#pragma once
// Message boxes outside a window object.

#include "platform/Types.h"

// A modal message box owned by the main window, captioned with the application name, with
// the exclamation icon when `type` names no icon. Returns the button pressed (IDOK).
int AfxMessageBox(const CString& text, UINT type = MB_OK);
