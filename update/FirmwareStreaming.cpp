// "Choose firmware" and "UPDATE NOW": the firmware file goes to every target connection,
// unchanged, in chunks of 4096 bytes, while a progress bar advances.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "platform/File.h"
#include "res/Resource.h"
#include "update/ActivityLog.h"
#include "update/ServerSocket.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr UINT kChunkSize = 4096;
// Lengths, positions and the bar's range are signed 32-bit counts.
constexpr std::uint64_t kLargestFirmware = std::numeric_limits<std::int32_t>::max();
constexpr UINT kProgressBarId = 100;

}  // namespace

void CKelvaneDlg::OnBnClickedChooseFirmware() {
  CFileDialog dialog(TRUE);
  if (dialog.DoModal() == IDOK) m_firmwarePath = dialog.GetPathName();
  // Cancelled or not, the path in use is shown and can be sent.
  SetDlgItemText(1000, m_firmwarePath);
  GetDlgItem(1001)->EnableWindow(TRUE);
}

void CKelvaneDlg::OnBnClickedUpdateNow() {
  // A file that cannot be opened throws; the dialog shows the standard file error report.
  CFile file(m_firmwarePath, CFile::modeRead | CFile::typeBinary);

  const std::uint64_t length = file.GetLength();
  if (length > kLargestFirmware) {
    MessageBox(QStringLiteral("The firmware file is too large: it holds %1 bytes, and the limit is "
                              "2147483647 bytes (just under 2 GiB). Nothing was sent.")
                   .arg(length));
    return;
  }

  GetDlgItem(1001)->EnableWindow(FALSE);
  const std::int32_t total = static_cast<std::int32_t>(length);
  std::int32_t remaining = total;

  // Destroyed with this handler, on every path.
  CProgressCtrl progress;
  progress.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, MapDialogRect(kTransferBarPlace), this, kProgressBarId);
  progress.SetRange32(0, total);
  progress.SetPos(0);

  const auto fail = [this](const QString& text) {
    MessageBox(text);
    GetDlgItem(1001)->EnableWindow(TRUE);
  };

  // Every target in the list now takes part. One that fails is dropped with a reset, and
  // named; the others go on to the end.
  serverSocket* server = g_updateServer.get();
  if (server) server->StartTransfer();
  bool anyLost = false;
  std::vector<serverSocket::LostTarget> lost;
  const auto noteLost = [&] {
    for (const auto& target : lost)
      activity::AddLine(QStringLiteral("%1 lost after %2 of %3 bytes").arg(target.address).arg(target.received).arg(total));
    anyLost = anyLost || !lost.empty();
    lost.clear();
  };

  char chunk[kChunkSize];
  while (remaining != 0) {
    const UINT expected = std::min<UINT>(kChunkSize, static_cast<UINT>(remaining));
    const UINT n = file.Read(chunk, kChunkSize);
    // A read gives fewer bytes only at the end of the file, so any other count means that the
    // file changed length since it was opened; what it holds now is not what was measured.
    if (n != expected) {
      fail(QStringLiteral("Update failed: Binary file transfer error!"));
      return;
    }
    const int sent = server ? server->SendToAll(chunk, static_cast<int>(n), &lost) : 0;
    noteLost();
    if (sent == winsock::SOCKET_ERROR && server->m_clientList.empty()) {
      fail(QStringLiteral("Connection down!"));
      return;
    }
    if (sent != winsock::SOCKET_ERROR && sent != static_cast<int>(n)) {
      fail(anyLost ? QStringLiteral("Connection down!") : QStringLiteral("Update failed: Binary file transfer error!"));
      return;
    }
    remaining -= static_cast<std::int32_t>(n);
    progress.SetPos(total - remaining);
  }
  file.Close();

  // Done only when every target has taken every byte.
  if (server) server->WaitDelivered(&lost);
  noteLost();
  if (anyLost) {
    fail(QStringLiteral("Connection down!"));
    return;
  }
  GetDlgItem(1001)->EnableWindow(TRUE);
  activity::AddLine(QStringLiteral("Binary file sent successful!"));
  activity::AddLine(QStringLiteral("Please wait HMI to enter home page, which indicates updating accomplished！"));
}
