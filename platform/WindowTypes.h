#pragma once
// Plain values of the window part: the notification codes that the layer routes, system
// commands, menu item flags, rectangles and the notification header.

#include "platform/Types.h"

// Window messages, notification codes, system commands, menu item flags and the notification
// header: on Windows windows.h's own (through Types.h).
#ifndef _WIN32
#include "platform/posix/WindowTypes.h"
#endif

class QWidget;

// The address control's notification, which windows.h leaves to the common controls' header.
constexpr UINT IPN_FIELDCHANGED = static_cast<UINT>(-860);

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  CRect() = default;
  CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The header of a notification from the control `from`. Its hwndFrom carries the control's
// widget (on Windows in the system's window handle type, which no one hands to the system).
inline NMHDR NotificationHeader(QWidget* from, UINT id, UINT code) {
  NMHDR header{};
  header.hwndFrom = reinterpret_cast<decltype(header.hwndFrom)>(from);
  header.idFrom = id;
  header.code = code;
  return header;
}
