// The Batch group: "Connect" opens the PCS link, "Batch setting" writes the pairs of the
// batch parameter file over it.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/BatchRun.h"
#include "platform/PeerAddress.h"
#include "platform/SessionLog.h"
#include "res/Resource.h"

#include <optional>

void CKelvaneDlg::OnBnClickedConnect() {
  if (!TimedConnect(m_ipBatchPcs, QStringLiteral("Failed to connect to PCS"),
                    [](winsock::SOCKET s) { g_pcsLink.Replace(s); }))
    return;
  g_pcsLink.Established();
  GetDlgItem(IDC_BATCH_SETTING)->EnableWindow(TRUE);
}

void CKelvaneDlg::OnBnClickedBatchSetting() {
  if (!g_pcsLink.IsOpen()) {
    AfxMessageBox(batch::NotConnectedMessage());
    return;
  }

  // The whole file is read and checked before the first request: a fault in it writes
  // nothing, and the link stays open for the mended file.
  const CString pcs = QString::fromStdString(
      PeerAddressText(g_pcsLink.Handle(), false));  // taken now: a batch that fails may close the link
  const batch::BatchFile file =
      batch::ReadBatchFile(QString::fromLatin1(batch::kBatchFile), QStringLiteral("default.ini"));
  if (!file.Good()) {
    if (file.opened) sessionlog::Write(QStringLiteral("batch on PCS %1: nothing written, %2").arg(pcs, file.error));
    AfxMessageBox(file.error);
    return;
  }
  const int pairsInFile = static_cast<int>(file.pairs.size());

  // Shown while the batch runs: its range is the file's pairs, its position the confirmed
  // ones. It goes before the final message.
  std::optional<CProgressCtrl> bar(std::in_place);
  bar->Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, MapDialogRect(kBatchBarPlace), this, IDC_BATCH_BAR);
  bar->SetRange32(0, pairsInFile);
  batch::BatchEvents events;
  events.pairConfirmed = [&](int pairsConfirmed) { bar->SetPos(pairsConfirmed); };

  const batch::BatchOutcome outcome = batch::RunBatch(file.pairs, g_pcsLink, events);
  sessionlog::Write(batch::BatchEvent(pcs, outcome, pairsInFile));
  bar.reset();
  AfxMessageBox(batch::OutcomeMessage(outcome));
}
