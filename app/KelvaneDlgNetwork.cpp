// The network start-up with the PC's own address, and the timed PCS connect that "Connect"
// and "Send password" share.
#include "app/KelvaneDlg.h"

#include "batch/PcsLink.h"
#include "platform/SocketWait.h"
#include "update/LocalAddress.h"

BOOL CKelvaneDlg::InitNetworkAndLocalAddress(bool* errorShown) {
  if (errorShown) *errorShown = false;
  winsock::WSADATA data;
  if (winsock::WSAStartup(MAKEWORD(2, 2), &data) != 0) return FALSE;
  if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
    winsock::WSACleanup();
    return FALSE;
  }

  using Result = update::LocalAddress::Result;
  const update::LocalAddress local = update::FindLocalAddress();
  switch (local.result) {
    case Result::NoName:  // no name to look up: the same as a name without a host entry
    case Result::NoEntry:
      // The sockets layer did start, but there is no address to show, and the caller cannot
      // go on either.
      MessageBox(QStringLiteral("error"));
      winsock::WSACleanup();
      if (errorShown) *errorShown = true;
      return FALSE;
    case Result::NoAddress: return TRUE;
    case Result::Found: break;
  }
  UpdateData(FALSE);
  const auto* b = reinterpret_cast<const BYTE*>(&local.address.s_addr);
  m_ipServer.SetAddress(b[0], b[1], b[2], b[3]);
  return TRUE;
}

BOOL CKelvaneDlg::TimedConnect(const CIPAddressCtrl& addressControl, const CString& waitFailedMessage,
                               const std::function<void(winsock::SOCKET)>& record) {
  bool errorShown = false;
  if (!InitNetworkAndLocalAddress(&errorShown)) {
    // After "error" the library did load: nothing more is to be said.
    if (!errorShown) MessageBox(QStringLiteral("Failed to load socket library"));
    return FALSE;
  }

  const winsock::SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  record(s);
  if (s == winsock::INVALID_SOCKET) {
    MessageBox(QStringLiteral("Failed to create monitoring socket!"));
    winsock::WSACleanup();
    return FALSE;
  }

  DWORD address = 0;
  addressControl.GetAddress(address);
  const int ready = netwait::ConnectWithin(s, pcs::PcsAddress(address),
                                           ui::WaitClock::now() + std::chrono::seconds(pcs::kConnectWaitSeconds));
  if (ready > 0) return TRUE;

  winsock::closesocket(s);
  winsock::WSACleanup();
  MessageBox(ready < 0 ? waitFailedMessage : QStringLiteral("Waiting time out!"));
  return FALSE;
}
