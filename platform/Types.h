#pragma once
// Basic types and constants of the platform layer that the application is written against.
// On Windows they are the system's own, from windows.h; elsewhere the layer defines them with
// the same names and values. Callers use them alike on both.

#ifdef _WIN32
#include "platform/win32/Types.h"
#else
#include "platform/posix/Types.h"
#endif

#include <QString>

// Text is held as Qt strings; the application only ever shows or compares it.
using CString = QString;
