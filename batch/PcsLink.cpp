// "Connect": the PCS link, and the timed connect that it shares with "Send password".
#include "batch/PcsLink.h"

#include "app/Globals.h"
#include "app/KelvaneDlg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace pcs {

namespace {

// The socket of the link that the last successful Connect made, while it is open. g_pcsLink
// may hold a handle that was closed since (and whose number the system may have handed to
// another socket), so a batch goes by this instead.
winsock::SOCKET g_openLink = winsock::INVALID_SOCKET;

}  // namespace

BOOL TimedConnect(CKelvaneDlg& dialog, const CIPAddressCtrl& addressControl, const CString& waitFailedMessage,
                  const std::function<void(winsock::SOCKET)>& record) {
  bool errorShown = false;
  if (!dialog.InitNetworkAndLocalAddress(&errorShown)) {
    // After "error" the library did load: nothing more is to be said.
    if (!errorShown) dialog.MessageBox(QStringLiteral("Failed to load socket library"));
    return FALSE;
  }

  const winsock::SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  record(s);
  if (s == winsock::INVALID_SOCKET) {
    dialog.MessageBox(QStringLiteral("Failed to create monitoring socket!"));
    winsock::WSACleanup();
    return FALSE;
  }

  unsigned long nonBlocking = 1;
  winsock::ioctlsocket(s, winsock::FIONBIO, &nonBlocking);

  DWORD address = 0;
  addressControl.GetAddress(address);
  winsock::SOCKADDR_IN target {};
  target.sin_family = AF_INET;
  target.sin_port = htons(kPort);
  target.sin_addr.s_addr = htonl(address);
  winsock::connect(s, reinterpret_cast<const winsock::SOCKADDR*>(&target), sizeof target);

  // One set serves as both the read and the write set; a failed attempt shows only in the
  // exception set, which is not watched, so it ends as a time-out.
  const int ready = SelectAlive(s, true, ui::WaitClock::now() + std::chrono::seconds(kConnectWaitSeconds));
  if (ready > 0) return TRUE;

  winsock::closesocket(s);
  winsock::WSACleanup();
  dialog.MessageBox(ready < 0 ? waitFailedMessage : QStringLiteral("Waiting time out!"));
  return FALSE;
}

int SelectAlive(winsock::SOCKET s, bool orWritable, ui::WaitClock::time_point deadline) {
  if (s < 0) return winsock::SOCKET_ERROR;
  return ui::WaitAlive(deadline, [s, orWritable](std::chrono::microseconds mayBlock) {
    winsock::fd_set set;
    winsock::FD_ZERO(&set);
    winsock::FD_SET(s, &set);
    const timeval wait {static_cast<time_t>(mayBlock.count() / 1000000),
                        static_cast<suseconds_t>(mayBlock.count() % 1000000)};
    return winsock::select(0, &set, orWritable ? &set : nullptr, nullptr, &wait);
  });
}

bool IsLinkOpen() {
  return g_openLink != winsock::INVALID_SOCKET && g_pcsLink == g_openLink;
}

void CloseLink() {
  if (IsLinkOpen()) winsock::closesocket(g_openLink);
  g_openLink = winsock::INVALID_SOCKET;
  g_pcsLink = winsock::INVALID_SOCKET;
}

}  // namespace pcs

void CKelvaneDlg::OnBnClickedConnect() {
  // Each new socket takes the place of the link at once, whatever the outcome of the
  // attempt; the connection that it replaces is closed then, so none is left behind.
  const auto takeThePlaceOfTheLink = [](winsock::SOCKET s) {
    if (pcs::IsLinkOpen()) winsock::closesocket(pcs::g_openLink);
    pcs::g_openLink = winsock::INVALID_SOCKET;
    g_pcsLink = s;
  };
  if (!pcs::TimedConnect(*this, m_ipBatchPcs, QStringLiteral("Failed to connect to PCS"), takeThePlaceOfTheLink)) return;

  unsigned long nonBlocking = 0;
  winsock::ioctlsocket(g_pcsLink, winsock::FIONBIO, &nonBlocking);
  // Each request goes out as one whole frame, at once.
  const int noDelay = 1;
  ::setsockopt(g_pcsLink, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  pcs::g_openLink = g_pcsLink;

  GetDlgItem(1017)->EnableWindow(TRUE);
}
