#pragma once
// Resource numbers of the program, and where handlers place the windows they add.

#include "platform/DialogTemplate.h"

constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDS_ABOUTBOX = 101;
constexpr unsigned IDD_KELVANE_DIALOG = 102;
constexpr unsigned IDR_MAINFRAME = 128;
// The About command of the system menu.
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The controls of the main dialog.
constexpr int IDC_FIRMWARE_PATH = 1000;    // edit: the firmware file chosen
constexpr int IDC_UPDATE_NOW = 1001;       // button "UPDATE NOW"
constexpr int IDC_CHOOSE_FIRMWARE = 1002;  // button "Choose firmware"
constexpr int IDC_UPDATE_PCS_IP = 1004;    // IP address "PCS IP:" of the Update group
constexpr int IDC_PASSWORD = 1005;         // edit "Password:"
constexpr int IDC_SEND_PASSWORD = 1006;    // button "Send password"
constexpr int IDC_START_SERVER = 1009;     // button "Start update server"
constexpr int IDC_SERVER_IP = 1011;        // IP address "Server PC IP:"
constexpr int IDC_ACTIVITY = 1013;         // list box: the activity list
constexpr int IDC_BATCH_PCS_IP = 1015;     // IP address "PCS IP:" of the Batch group
constexpr int IDC_CONNECT = 1016;          // button "Connect"
constexpr int IDC_BATCH_SETTING = 1017;    // button "Batch setting"
// Added by handlers while they run.
constexpr int IDC_TRANSFER_BAR = 100;  // progress of "UPDATE NOW"
constexpr int IDC_BATCH_BAR = 101;     // progress of "Batch setting"

// The progress bar of a firmware transfer (IDC_TRANSFER_BAR), in the empty band between the "PCS IP:" row and the
// "Choose firmware" row: the pixels (35,130)-(375,155) of a dialog font with 1.5 pixels per
// dialog unit, where that rectangle was laid out.
extern const DialogUnitRect kTransferBarPlace;
// The progress bar of a batch (IDC_BATCH_BAR), in the free band of the Batch group below "Batch setting".
extern const DialogUnitRect kBatchBarPlace;
