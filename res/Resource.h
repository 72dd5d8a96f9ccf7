#pragma once
// Resource numbers of the program.

constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDS_ABOUTBOX = 101;
constexpr unsigned IDD_KELVANE_DIALOG = 102;
constexpr unsigned IDR_MAINFRAME = 128;
// The About command of the system menu.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
