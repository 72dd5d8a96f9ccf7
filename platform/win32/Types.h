#pragma once
// The basic types and constants of platform/Types.h on Windows: the system's own.

#include <windows.h>
