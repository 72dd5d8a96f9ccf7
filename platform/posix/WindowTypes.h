#pragma once
// The window messages, notification codes, system commands, menu item flags and notification
// header of platform/WindowTypes.h where the system has no windows.h: the same names and values.

#include "platform/Types.h"

class QWidget;

// Window messages and notification codes.
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT LBN_SELCHANGE = 1;
// System commands.
constexpr UINT SC_CLOSE = 0xF060;
// Menu item flags.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// Notification header passed to notification handlers.
struct NMHDR {
  QWidget* hwndFrom = nullptr;
  UINT idFrom = 0;
  UINT code = 0;
};
