// The Update group: "Start update server" with the join lines, "Send password", "Choose
// firmware" and "UPDATE NOW".
#include "app/ActivityLog.h"
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "platform/NetworkStartup.h"
#include "platform/SessionLog.h"
#include "platform/SocketGuard.h"
#include "platform/StopSignals.h"
#include "platform/UiWait.h"
#include "res/Resource.h"
#include "update/FirmwareStreaming.h"
#include "update/SessionEvents.h"
#include "update/StreamHash.h"
#include "update/UnlockMessage.h"
#include "update/UnlockPassword.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <optional>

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

  switch (update::StartListening(*g_updateServer, address)) {
    case update::StartResult::CreateFailed: fail(QStringLiteral("Failed to establish server！")); return;
    case update::StartResult::ListenFailed: fail(QStringLiteral("Failed to listen to server！")); return;
    case update::StartResult::Listening: break;
  }
  sessionlog::Write(update::events::ServerListening(address));

  // The server already listens while this box is open: targets that connect meanwhile are
  // accepted and announced at once.
  MessageBox(QStringLiteral("Server established, waiting for connection…！"));
  GetDlgItem(IDC_START_SERVER)->EnableWindow(FALSE);
  GetDlgItem(IDC_PASSWORD)->EnableWindow(TRUE);
}

void CKelvaneDlg::LogJoin(winsock::SOCKADDR_IN peer) {
  // The address bytes in network order: the first byte of sin_addr is the leftmost field.
  BYTE bytes[4];
  static_assert(sizeof bytes == sizeof peer.sin_addr);
  std::memcpy(bytes, &peer.sin_addr, sizeof bytes);
  const CString address = QString::asprintf("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  activity::AddLine(address + QStringLiteral("join"));
  sessionlog::Write(update::events::TargetJoined(address));
}

void CKelvaneDlg::LogTargetLine(const CString& line) { activity::AddLine(line); }

void CKelvaneDlg::OnBnClickedSendPassword() {
  GetDlgItemText(IDC_PASSWORD, m_password);

  const std::optional<unlock::UnlockPassword>& password = unlock::UnlockPassword::Setting();
  if (!password) {
    MessageBox(unlock::SettingMessage());
    return;
  }
  if (!password->Matches(m_password)) {
    MessageBox(QStringLiteral("Wrong password!"));
    return;
  }
  GetDlgItem(IDC_CHOOSE_FIRMWARE)->EnableWindow(TRUE);

  BYTE a = 0, b = 0, c = 0, d = 0;
  m_ipUpdatePcs.GetAddress(a, b, c, d);
  const CString pcs = QString::asprintf("%d.%d.%d.%d", a, b, c, d);

  // The connection belongs to this press alone.
  winsock::SOCKET created = winsock::INVALID_SOCKET;
  if (!TimedConnect(m_ipUpdatePcs, QStringLiteral("Failed to connect to target!"),
                    [&created](winsock::SOCKET s) { created = s; })) {
    sessionlog::Write(update::events::UnlockFailed(pcs, QStringLiteral("no connection")));
    return;
  }
  // Both go when the press ends, the connection first; a failure lets them go before its
  // message is shown.
  std::optional<NetworkStartup> startup(std::in_place, MAKEWORD(2, 0));
  SocketGuard connection(created);
  const auto fail = [&](const QString& reason, bool show) {
    connection = SocketGuard();
    startup.reset();
    sessionlog::Write(update::events::UnlockFailed(pcs, reason));
    if (show) MessageBox(reason);
  };
  if (!startup->Started()) return fail(QStringLiteral("no network"), false);

  const auto printName = [](const std::string& hostName) {
    std::printf("hostname=%s\n", hostName.c_str());
    std::fflush(stdout);
  };
  switch (unlock::SendUnlockMessage(connection.Get(), *password, printName)) {
    case unlock::SendResult::NoLocalName: return fail(QStringLiteral("Failed to obtain local name!"), true);
    case unlock::SendResult::NoLocalAddress: return fail(QStringLiteral("Failed to obtain local IP!"), true);
    case unlock::SendResult::SendFailed: return fail(QStringLiteral("Failed to send password!"), true);
    case unlock::SendResult::Sent: break;
  }
  sessionlog::Write(update::events::UnlockSent(pcs));
  MessageBox(QStringLiteral("Password sent successful！"));
}

void CKelvaneDlg::OnBnClickedChooseFirmware() {
  CFileDialog dialog(TRUE);
  if (dialog.DoModal() == IDOK) {
    // Only the path: nothing of the file is opened or read here (it may be a FIFO or a
    // device). Its SHA-256 is taken from the bytes as "UPDATE NOW" streams them.
    m_firmwarePath = dialog.GetPathName();
    sessionlog::Write(update::events::FirmwarePathChosen(m_firmwarePath));
  }
  // Cancelled or not, the path in use is shown and can be sent.
  SetDlgItemText(IDC_FIRMWARE_PATH, m_firmwarePath);
  GetDlgItem(IDC_UPDATE_NOW)->EnableWindow(TRUE);
}

void CKelvaneDlg::OnBnClickedUpdateNow() {
  // Only a regular file has an end to stream up to: a FIFO or a device could hold the window
  // for good. A folder is told apart before the open, the rest after an open that never
  // waits. A file that cannot be opened throws; the dialog shows the standard file error report.
  const auto notRegular = [this] { MessageBox(QStringLiteral("%1 is not a regular file").arg(m_firmwarePath)); };
  if (QFileInfo(m_firmwarePath).isDir()) return notRegular();
  CFile file(m_firmwarePath, CFile::modeRead | CFile::typeBinary);
  if (!file.IsRegularFile()) return notRegular();

  const std::uint64_t length = file.GetLength();
  if (length > update::kLargestFirmware) {
    MessageBox(QStringLiteral("The firmware file is too large: it holds %1 bytes, and the limit is "
                              "2147483647 bytes (just under 2 GiB). Nothing was sent.")
                   .arg(length));
    return;
  }

  GetDlgItem(IDC_UPDATE_NOW)->EnableWindow(FALSE);
  const std::int32_t total = static_cast<std::int32_t>(length);

  // Destroyed with this handler, on every path.
  CProgressCtrl progress;
  progress.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, MapDialogRect(kTransferBarPlace), this, IDC_TRANSFER_BAR);
  progress.SetRange32(0, total);
  progress.SetPos(0);

  update::StreamEvents events;
  // The bar follows the slowest target: it is full only when every target has every byte.
  events.progress = [&progress](std::int32_t slowest, auto) { progress.SetPos(slowest); };
  // The SHA-256 of the bytes sent, taken beside the stream on a thread of its own.
  update::StreamHash hash;
  events.blockRead = [&hash](const std::shared_ptr<const update::FirmwareBlock>& block) { hash.Add(block); };
  events.lost = [total](const serverSocket::LostTarget& target) {
    activity::AddLine(
        QStringLiteral("%1 lost after %2 of %3 bytes").arg(target.address).arg(target.received).arg(total));
    sessionlog::Write(update::events::TransferLost(target.address, target.received, static_cast<std::uint64_t>(total)));
  };
  // A file that changes under the transfer fails every target still in it.
  const QString changed = QStringLiteral("%1 changed while it was being sent").arg(m_firmwarePath);
  events.fileChanged = [total, &changed](const serverSocket::LostTarget& target) {
    activity::AddLine(
        QStringLiteral("%1 failed after %2 of %3 bytes").arg(target.address).arg(target.received).arg(total));
    sessionlog::Write(QStringLiteral("transfer to %1: failed after %2 of %3 bytes: %4")
                          .arg(target.address, QString::number(target.received), QString::number(total), changed));
  };
  std::optional<stopsignals::EndConnectionsOnStop> endOnStop(std::in_place);  // a stop signal cuts it short
  const update::StreamResult result = update::StreamFirmware(file, total, g_updateServer.get(), events);
  endOnStop.reset();
  // The targets still in the list took every byte, whether all went well, some were lost, or
  // the file changed after they had it all. The SHA-256 is of bytes read once from the file as
  // it was opened; a file that changed has none.
  if (result != update::StreamResult::TransferError && g_updateServer) {
    const QString sha256 = result == update::StreamResult::FileChanged ? QString() : hash.Hex();
    for (const auto& target : g_updateServer->m_clientList)
      sessionlog::Write(update::events::TransferComplete(target->m_address, static_cast<std::uint64_t>(total), sha256));
  }
  if (result != update::StreamResult::Delivered) {
    MessageBox(result == update::StreamResult::ConnectionDown ? QStringLiteral("Connection down!")
               : result == update::StreamResult::FileChanged
                   ? changed
                   : QStringLiteral("Update failed: Binary file transfer error!"));
    GetDlgItem(IDC_UPDATE_NOW)->EnableWindow(TRUE);
    return;
  }
  GetDlgItem(IDC_UPDATE_NOW)->EnableWindow(TRUE);
  activity::AddLine(QStringLiteral("Binary file sent successful!"));
  activity::AddLine(QStringLiteral("Please wait HMI to enter home page, which indicates updating accomplished！"));
}
