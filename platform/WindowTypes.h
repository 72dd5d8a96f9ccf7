#pragma once
// Plain values of the window part: the notification codes that the layer routes, system
// commands, menu item flags, rectangles and the notification header.

#include "platform/Types.h"

class QWidget;

// Window messages and notification codes.
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT IPN_FIELDCHANGED = static_cast<UINT>(-860);
// System commands.
constexpr UINT SC_CLOSE = 0xF060;
// Menu item flags.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  CRect() = default;
  CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Notification header passed to notification handlers.
struct NMHDR {
  QWidget* hwndFrom = nullptr;
  UINT idFrom = 0;
  UINT code = 0;
};
