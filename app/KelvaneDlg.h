#pragma once
// The main dialog: "TMV5-45h firmware update tool". Its members are defined in app/, by group:
// KelvaneDlg.cpp (the window itself), KelvaneDlgNetwork.cpp (network start-up, the timed PCS
// connect), KelvaneDlgUpdate.cpp (the Update group) and KelvaneDlgBatch.cpp (the Batch group).

#include "platform/Window.h"
#include "platform/Winsock.h"
#include "update/UpdateServerOwner.h"

#include <functional>

class CKelvaneDlg : public CDialog, public UpdateServerOwner {
public:
  explicit CKelvaneDlg(CWnd* parent = nullptr);
  ~CKelvaneDlg() override;

  // Starts the sockets layer at version 2.2 and writes the PC's first IPv4 address into
  // IDC_SERVER_IP. FALSE when the layer could not be started at that version, and also when
  // the PC's name has no host entry: then "error" has been shown, the start-up has been
  // released again and `*errorShown` (when given) is set, so that the caller shows nothing more.
  BOOL InitNetworkAndLocalAddress(bool* errorShown = nullptr);

  // The update server's news: a join line, or a line that a target sent, in the activity list.
  void LogJoin(winsock::SOCKADDR_IN peer) override;
  void LogTargetLine(const CString& line) override;

  BOOL OnInitDialog() override;
  void OnSysCommand(UINT id, LPARAM lParam) override;
  void OnPaint() override;
  HCURSOR OnQueryDragIcon() override;

  // Control notifications (message map).
  void OnBnClickedUpdateNow();
  void OnBnClickedChooseFirmware();
  void OnEnChangePassword();
  void OnBnClickedSendPassword();
  void OnEnChangeFirmwarePath();
  void OnIpnFieldchangedPcsIp(NMHDR* header, LRESULT* result);
  void OnBnClickedStartServer();
  void OnLbnSelchangeActivity();
  void OnIpnFieldchangedServerIp(NMHDR* header, LRESULT* result);
  void OnBnClickedConnect();
  void OnBnClickedBatchSetting();

protected:
  void DoDataExchange(CDataExchange* dx) override;
  std::vector<MessageMapEntry> GetMessageMap() const override;

private:
  // The network start-up, a new TCP socket and a connect to port 502 at the address of
  // `addressControl`, waiting at most 2 seconds with the window alive. `record` receives the
  // new socket as soon as it is created, INVALID_SOCKET included.
  // TRUE: the socket is connected and still non-blocking. FALSE: the failure has been shown
  // (`waitFailedMessage` when the wait itself fails), the socket is closed and the sockets
  // layer has been released once, as far as they had been set up.
  BOOL TimedConnect(const CIPAddressCtrl& addressControl, const CString& waitFailedMessage,
                    const std::function<void(winsock::SOCKET)>& record);

public:
  CString m_firmwarePath;        // full path of the firmware file last chosen
  CIPAddressCtrl m_ipUpdatePcs;  // IDC_UPDATE_PCS_IP
  HICON m_hIcon;                 // the application icon
  CString m_password;            // text of IDC_PASSWORD as last fetched
  CIPAddressCtrl m_ipServer;     // IDC_SERVER_IP
  CIPAddressCtrl m_ipBatchPcs;   // IDC_BATCH_PCS_IP
};
