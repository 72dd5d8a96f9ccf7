/*
 * Sets up the main dialog, routes its control notifications and paints its minimised icon. The
 * Update group is unlocked in steps: a listening server enables the password box, an edit there
 * enables sending, a matching password enables choosing firmware, and closing the file chooser
 * enables the update button. The activity list is a global that data exchange attaches, so it is
 * usable only after that has run.
 */
#include "app/KelvaneDlg.h"

#include "app/AboutDlg.h"
#include "app/Globals.h"
#include "res/Resource.h"

CKelvaneDlg::CKelvaneDlg(CWnd* parent) : CDialog(IDD_KELVANE_DIALOG, parent) {
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : LoadIconResource(IDR_MAINFRAME);
}

CKelvaneDlg::~CKelvaneDlg() = default;

void CKelvaneDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_UPDATE_PCS_IP, m_ipUpdatePcs);
  // Runs both ways: UpdateData(FALSE) writes m_password back over typed text that has not been
  // fetched.
  DDX_Text(dx, IDC_PASSWORD, m_password);
  DDX_Control(dx, IDC_SERVER_IP, m_ipServer);
  DDX_Control(dx, IDC_ACTIVITY, g_activityList);
  DDX_Control(dx, IDC_BATCH_PCS_IP, m_ipBatchPcs);
}

std::vector<MessageMapEntry> CKelvaneDlg::GetMessageMap() const {
  return {
      OnCommand(BN_CLICKED, IDC_UPDATE_NOW, &CKelvaneDlg::OnBnClickedUpdateNow),
      OnCommand(BN_CLICKED, IDC_CHOOSE_FIRMWARE, &CKelvaneDlg::OnBnClickedChooseFirmware),
      OnCommand(EN_CHANGE, IDC_PASSWORD, &CKelvaneDlg::OnEnChangePassword),
      OnCommand(BN_CLICKED, IDC_SEND_PASSWORD, &CKelvaneDlg::OnBnClickedSendPassword),
      OnCommand(EN_CHANGE, IDC_FIRMWARE_PATH, &CKelvaneDlg::OnEnChangeFirmwarePath),
      OnNotify(IPN_FIELDCHANGED, IDC_UPDATE_PCS_IP, &CKelvaneDlg::OnIpnFieldchangedPcsIp),
      OnCommand(BN_CLICKED, IDC_START_SERVER, &CKelvaneDlg::OnBnClickedStartServer),
      OnCommand(LBN_SELCHANGE, IDC_ACTIVITY, &CKelvaneDlg::OnLbnSelchangeActivity),
      OnNotify(IPN_FIELDCHANGED, IDC_SERVER_IP, &CKelvaneDlg::OnIpnFieldchangedServerIp),
      OnCommand(BN_CLICKED, IDC_CONNECT, &CKelvaneDlg::OnBnClickedConnect),
      OnCommand(BN_CLICKED, IDC_BATCH_SETTING, &CKelvaneDlg::OnBnClickedBatchSetting),
  };
}

BOOL CKelvaneDlg::OnInitDialog() {
  // Must come first: it runs the data exchange that attaches the address controls set below.
  CDialog::OnInitDialog();

  // The About item goes at the end of the system menu.
  if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
    const CString about = LoadResourceString(IDS_ABOUTBOX);
    if (!about.isEmpty()) {
      systemMenu->AppendMenu(MF_SEPARATOR);
      systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }

  g_updateServer.reset();

  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  GetDlgItem(IDC_UPDATE_NOW)->EnableWindow(FALSE);
  GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(FALSE);
  GetDlgItem(IDC_PASSWORD)->EnableWindow(FALSE);

  m_ipUpdatePcs.SetAddress(192, 168, 1, 10);
  m_ipBatchPcs.SetAddress(192, 168, 1, 10);

  // The result is not checked, so the dialog opens even when the network start-up fails.
  InitNetworkAndLocalAddress();
  return TRUE;
}

void CKelvaneDlg::OnSysCommand(UINT id, LPARAM lParam) {
  // Windows uses the low four bits of a system command internally, so they are masked off: 0xF012
  // compares as 0xF010.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about;
    about.DoModal();
  } else {
    CDialog::OnSysCommand(id, lParam);
  }
}

void CKelvaneDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    // Has the background drawn into the same device context before the icon goes on top.
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Centres the icon, rounding an odd gap up: width 37 with a 32-pixel icon gives (37 - 32 + 1)
    // / 2 = 3.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HCURSOR CKelvaneDlg::OnQueryDragIcon() { return m_hIcon; }

// Reacts to any edit, even one that empties the box; the text is checked only on sending.
void CKelvaneDlg::OnEnChangePassword() { GetDlgItem(IDC_SEND_PASSWORD)->EnableWindow(TRUE); }

void CKelvaneDlg::OnEnChangeFirmwarePath() {}

void CKelvaneDlg::OnIpnFieldchangedPcsIp(NMHDR*, LRESULT* result) { *result = 0; }

void CKelvaneDlg::OnLbnSelchangeActivity() {}

void CKelvaneDlg::OnIpnFieldchangedServerIp(NMHDR*, LRESULT* result) { *result = 0; }
