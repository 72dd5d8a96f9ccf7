#pragma once
// The icon handles and system metrics of platform/Icon.h where the system has no windows.h: the
// same names and values.

struct IconResource;
using HICON = const IconResource*;
using HCURSOR = HICON;

// System metrics: the size of an icon.
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
int GetSystemMetrics(int index);
