#include "app/KelvaneDlg.h"

#include "app/AboutDlg.h"
#include "app/Globals.h"
#include "res/Resource.h"
#include "update/ServerSocket.h"

CListBox g_activityList;
std::unique_ptr<serverSocket> g_updateServer;
winsock::SOCKET g_pcsLink = 0;

CKelvaneDlg::CKelvaneDlg(CWnd* parent) : CDialog(IDD_KELVANE_DIALOG, parent) {
  m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : LoadIconResource(IDR_MAINFRAME);
}

CKelvaneDlg::~CKelvaneDlg() = default;

void CKelvaneDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1004, m_ipUpdatePcs);
  DDX_Text(dx, 1005, m_password);
  DDX_Control(dx, 1011, m_ipServer);
  DDX_Control(dx, 1013, g_activityList);
  DDX_Control(dx, 1015, m_ipBatchPcs);
}

std::vector<MessageMapEntry> CKelvaneDlg::GetMessageMap() const {
  return {
      OnCommand(BN_CLICKED, 1001, &CKelvaneDlg::OnBnClickedUpdateNow),
      OnCommand(BN_CLICKED, 1002, &CKelvaneDlg::OnBnClickedChooseFirmware),
      OnCommand(EN_CHANGE, 1005, &CKelvaneDlg::OnEnChangePassword),
      OnCommand(BN_CLICKED, 1006, &CKelvaneDlg::OnBnClickedSendPassword),
      OnCommand(EN_CHANGE, 1000, &CKelvaneDlg::OnEnChangeFirmwarePath),
      OnNotify(IPN_FIELDCHANGED, 1004, &CKelvaneDlg::OnIpnFieldchangedPcsIp),
      OnCommand(BN_CLICKED, 1009, &CKelvaneDlg::OnBnClickedStartServer),
      OnCommand(LBN_SELCHANGE, 1013, &CKelvaneDlg::OnLbnSelchangeActivity),
      OnNotify(IPN_FIELDCHANGED, 1011, &CKelvaneDlg::OnIpnFieldchangedServerIp),
      OnCommand(BN_CLICKED, 1016, &CKelvaneDlg::OnBnClickedConnect),
      OnCommand(BN_CLICKED, 1017, &CKelvaneDlg::OnBnClickedBatchSetting),
  };
}

BOOL CKelvaneDlg::OnInitDialog() {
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

  GetDlgItem(1001)->EnableWindow(FALSE);
  GetDlgItem(1002)->EnableWindow(FALSE);
  GetDlgItem(1005)->EnableWindow(FALSE);

  m_ipUpdatePcs.SetAddress(192, 168, 1, 10);
  m_ipBatchPcs.SetAddress(192, 168, 1, 10);

  InitNetworkAndLocalAddress();
  return TRUE;
}

void CKelvaneDlg::OnSysCommand(UINT id, LPARAM lParam) {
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
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HCURSOR CKelvaneDlg::OnQueryDragIcon() { return m_hIcon; }

void CKelvaneDlg::OnEnChangePassword() { GetDlgItem(1006)->EnableWindow(TRUE); }

void CKelvaneDlg::OnEnChangeFirmwarePath() {}

void CKelvaneDlg::OnIpnFieldchangedPcsIp(NMHDR*, LRESULT* result) { *result = 0; }

void CKelvaneDlg::OnLbnSelchangeActivity() {}

void CKelvaneDlg::OnIpnFieldchangedServerIp(NMHDR*, LRESULT* result) { *result = 0; }
