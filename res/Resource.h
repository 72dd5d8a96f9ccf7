#pragma once
// Resource numbers of the program, and where handlers place the windows they add.

#include "platform/DialogTemplate.h"

constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDS_ABOUTBOX = 101;
constexpr unsigned IDD_KELVANE_DIALOG = 102;
constexpr unsigned IDR_MAINFRAME = 128;
// The About command of the system menu.
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The progress bar of a firmware transfer, in the empty band between the "PCS IP:" row and the
// "Choose firmware" row: the pixels (35,130)-(375,155) of a dialog font with 1.5 pixels per
// dialog unit, where that rectangle was laid out.
extern const DialogUnitRect kTransferBarPlace;
// The progress bar of a batch, in the free band of the Batch group below "Batch setting".
extern const DialogUnitRect kBatchBarPlace;
