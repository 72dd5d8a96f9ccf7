// The update server: "Start update server" and the join lines.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "update/ActivityLog.h"
#include "update/ServerSocket.h"

#include <cstring>

namespace {

constexpr UINT kUpdateServerPort = 6000;
// The system's largest queue of connections waiting to be taken: a burst of targets that
// arrives while a transfer holds the window must all be there when it is over.
constexpr int kListenBacklog = SOMAXCONN;

}  // namespace

void CKelvaneDlg::OnBnClickedStartServer() {
  if (!AfxSocketInit()) {
    MessageBox(QStringLiteral("WindowSocket initial failed!"), QStringLiteral("Send"), MB_ICONHAND);
    return;
  }

  g_updateServer = std::make_unique<serverSocket>();
  g_updateServer->SetOwner(this);
  UpdateData(TRUE);

  // Every failure ends the same way: the new server goes (with its socket, if any) and
  // the button stays available for another try.
  const auto fail = [this](const QString& text) {
    MessageBox(text);
    g_updateServer.reset();
  };

  BYTE a = 0, b = 0, c = 0, d = 0;
  if (m_ipServer.GetAddress(a, b, c, d) == 0) {
    fail(QStringLiteral("Please input server IP!"));
    return;
  }
  const CString address = QString::asprintf("%d.%d.%d.%d", a, b, c, d);

  if (!g_updateServer->Create(kUpdateServerPort, SOCK_STREAM, address)) {
    fail(QStringLiteral("Failed to establish server！"));
    return;
  }
  if (!g_updateServer->Listen(kListenBacklog)) {
    fail(QStringLiteral("Failed to listen to server！"));
    return;
  }

  // The server already listens while this box is open: targets that connect meanwhile are
  // accepted and announced at once.
  MessageBox(QStringLiteral("Server established, waiting for connection…！"));
  GetDlgItem(1009)->EnableWindow(FALSE);
  GetDlgItem(1005)->EnableWindow(TRUE);
}

void CKelvaneDlg::LogJoin(winsock::SOCKADDR_IN peer) {
  // The address bytes in network order: the first byte of sin_addr is the leftmost field.
  BYTE bytes[4];
  static_assert(sizeof bytes == sizeof peer.sin_addr);
  std::memcpy(bytes, &peer.sin_addr, sizeof bytes);
  activity::AddLine(QString::asprintf("%d.%d.%d.%djoin", bytes[0], bytes[1], bytes[2], bytes[3]));
}
