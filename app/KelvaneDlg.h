#pragma once
// The main dialog: "TMV5-45h firmware update tool".

#include "platform/Window.h"
#include "platform/Winsock.h"

class CKelvaneDlg : public CDialog {
public:
  explicit CKelvaneDlg(CWnd* parent = nullptr);
  ~CKelvaneDlg() override;

  // Starts the sockets layer at version 2.2 and writes the PC's first IPv4 address into
  // control 1011. FALSE when the layer could not be started at that version, and also when
  // the PC's name has no host entry: then "error" has been shown, the start-up has been
  // released again and `*errorShown` (when given) is set, so that the caller shows nothing more.
  BOOL InitNetworkAndLocalAddress(bool* errorShown = nullptr);
  // Appends the join line of a target that connected to the update server.
  void LogJoin(winsock::SOCKADDR_IN peer);

  BOOL OnInitDialog() override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  void OnPaint() override;
  HCURSOR OnQueryDragIcon() override;

  // Control notifications (message map).
  void OnBnClickedUpdateNow();          // button 1001
  void OnBnClickedChooseFirmware();     // button 1002
  void OnEnChangePassword();            // edit 1005
  void OnBnClickedSendPassword();       // button 1006
  void OnEnChangeFirmwarePath();        // edit 1000
  void OnIpnFieldchangedPcsIp(NMHDR* header, LRESULT* result);     // control 1004
  void OnBnClickedStartServer();        // button 1009
  void OnLbnSelchangeActivity();        // list box 1013
  void OnIpnFieldchangedServerIp(NMHDR* header, LRESULT* result);  // control 1011
  void OnBnClickedConnect();            // button 1016
  void OnBnClickedBatchSetting();       // button 1017

protected:
  void DoDataExchange(CDataExchange* dx) override;
  std::vector<MessageMapEntry> GetMessageMap() const override;

public:
  CString m_firmwarePath;     // full path of the firmware file last chosen
  CIPAddressCtrl m_ipUpdatePcs;  // control 1004, "PCS IP:" of the Update group
  HICON m_hIcon;              // the application icon
  CString m_password;         // text of edit 1005 as last fetched
  CIPAddressCtrl m_ipServer;  // control 1011, "Server PC IP:"
  CIPAddressCtrl m_ipBatchPcs;  // control 1015, "PCS IP:" of the Batch group
};
