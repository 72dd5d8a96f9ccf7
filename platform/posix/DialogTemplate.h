/*
 * Defines style bits to be combined with OR: general window styles in the upper 16 bits, dialog
 * and control styles in the lower 16, and extended styles as a separate set.
 */
#pragma once
// The window and control styles of platform/DialogTemplate.h where the system has no
// windows.h: the same names and values.

#include "platform/Types.h"

constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
// Includes the bit of WS_BORDER, so a test for a caption has to compare the whole value.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_SETFONT = 0x00000040;
constexpr DWORD DS_MODALFRAME = 0x00000080;
// Extended styles need a DWORD of their own: WS_EX_STATICEDGE has the same value as WS_GROUP.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
// Control styles.
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
// Control styles depend on the control's class: 0x0001 is also LBS_NOTIFY.
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_MULTILINE = 0x2000;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_CENTERIMAGE = 0x0200;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
