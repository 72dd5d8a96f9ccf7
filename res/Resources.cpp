// The dialog templates, strings and icons of the program, held as data.
#include "res/Resource.h"

#include "platform/DialogTemplate.h"

namespace {

using K = ControlKind;

// Control rectangles are x, y, width and height in dialog units from the dialog's corner: the
// button at x 178 with width 50 ends at 228, inside the dialog's 235. Id -1 is for controls that
// need no lookup, so it may repeat; id 1 is the value of IDOK in Windows.
const DialogTemplate kAboutBox{IDD_ABOUTBOX,
                               "关于 Kelvane",
                               "宋体",
                               9,
                               235,
                               55,
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                               0,
                               {
                                   {-1, K::Icon, "128", 11, 17, 20, 20, SS_ICON},
                                   {-1, K::Label, "Kelvane 1.0 版", 40, 10, 119, 8, WS_GROUP},
                                   {1, K::PushButton, "确定", 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
                               }};

// Send password and Batch setting start with WS_DISABLED and take no clicks until something
// enables them. The two bars have no entry here: their places are the rectangles further down, so
// check those when moving controls. The Update group ends at x 285 and the Batch group runs from
// 286 to 390.
const DialogTemplate kMainDialog{
    IDD_KELVANE_DIALOG,
    "TMV5-45h firmware update tool",
    "宋体",
    9,
    391,
    200,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    WS_EX_APPWINDOW,
    {
        {IDC_FIRMWARE_PATH, K::Edit, "", 20, 112, 111, 15, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {IDC_UPDATE_NOW, K::PushButton, "UPDATE NOW", 212, 108, 62, 22, WS_TABSTOP},
        {IDC_CHOOSE_FIRMWARE, K::PushButton, "Choose firmware", 139, 108, 62, 22, BS_MULTILINE | WS_TABSTOP},
        {-1, K::Label, "PCS IP:", 22, 43, 72, 15, WS_GROUP | SS_CENTERIMAGE},
        {IDC_UPDATE_PCS_IP, K::IpAddress, "", 20, 65, 82, 15, WS_TABSTOP},
        {IDC_PASSWORD, K::Edit, "", 109, 65, 92, 15, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {-1, K::Label, "Password:", 106, 43, 98, 15, WS_GROUP | SS_CENTERIMAGE},
        {IDC_SEND_PASSWORD, K::PushButton, "Send password", 209, 65, 62, 16, WS_DISABLED | WS_TABSTOP},
        {IDC_START_SERVER, K::PushButton, "Start update server", 185, 19, 95, 16, WS_TABSTOP},
        {-1, K::Label, "Server PC IP:", 20, 24, 53, 8, WS_GROUP},
        {IDC_SERVER_IP, K::IpAddress, "", 74, 20, 100, 15, WS_TABSTOP},
        {IDC_ACTIVITY, K::ListBox, "", 20, 133, 240, 60,
         LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
         WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME | WS_EX_TRANSPARENT},
        {-1, K::GroupBox, "Update", 0, 0, 285, 199, 0},
        {-1, K::GroupBox, "Batch", 286, 0, 104, 200, 0},
        {-1, K::Label, "PCS IP:", 292, 53, 29, 8, WS_GROUP},
        {IDC_BATCH_PCS_IP, K::IpAddress, "", 290, 72, 95, 16, WS_TABSTOP},
        {IDC_CONNECT, K::PushButton, "Connect", 305, 103, 61, 20, WS_TABSTOP},
        {IDC_BATCH_SETTING, K::PushButton, "Batch setting", 305, 143, 61, 20, WS_DISABLED | WS_TABSTOP},
    }};

}  // namespace

namespace {
constexpr double kLayoutPixelsPerUnit = 1.5;
}  // namespace

// The pixel edges become x 23.3, y 86.7, width 226.7 and height 16.7 units. The bar thus ends at y
// 103.3, between Send password, which ends at 81, and the firmware row, which starts at 108.
const DialogUnitRect kTransferBarPlace{35 / kLayoutPixelsPerUnit, 130 / kLayoutPixelsPerUnit,
                                       (375 - 35) / kLayoutPixelsPerUnit, (155 - 130) / kLayoutPixelsPerUnit};
// Already in dialog units: it ends at y 185, below Batch setting (163) and within the Batch group
// (200).
const DialogUnitRect kBatchBarPlace{295.5, 173, 80, 12};

// The result points to a constant of this file, so the caller must not delete it. An unknown id
// gives null.
const DialogTemplate* FindDialogTemplate(UINT resourceId) {
  switch (resourceId) {
    case IDD_ABOUTBOX: return &kAboutBox;
    case IDD_KELVANE_DIALOG: return &kMainDialog;
    default: return nullptr;
  }
}

CString LoadResourceString(UINT resourceId) {
  // The & marks A as the access key of the menu entry. Other ids give an empty string, not an
  // error.
  if (resourceId == IDS_ABOUTBOX) return QStringLiteral("关于 Kelvane(&A)...");
  return CString();
}

const char* IconResourcePath(UINT resourceId) { return resourceId == IDR_MAINFRAME ? ":/kelvane/icons" : nullptr; }
