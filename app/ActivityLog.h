#pragma once
// Lines for the activity list. The list keeps the newest lines only, so that a target that
// sends text without pause cannot make it grow without bound.

#include "platform/Types.h"

namespace activity {

inline constexpr int kLineLimit = 10000;

// Appends the line; when the list then holds more than kLineLimit lines, the oldest go.
void AddLine(const CString& line);

}  // namespace activity
