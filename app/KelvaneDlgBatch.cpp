// The Batch group: "Connect" opens the PCS link, "Batch setting" writes the pairs of the
// batch parameter file over it.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/BatchRun.h"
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

  // A read error raises CFileException, which leaves the handler (the file object closes
  // the file) and is reported by the dialog.
  CStdioFile file;
  if (!file.Open(QString::fromLatin1(batch::kBatchFile))) {
    AfxMessageBox(batch::NoDatabaseMessage());
    return;
  }

  // Shown while the batch runs: its range grows with each pair read, its position with each
  // confirmed pair. It goes before the final message.
  std::optional<CProgressCtrl> bar(std::in_place);
  bar->Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, MapDialogRect(kBatchBarPlace), this, IDC_BATCH_BAR);
  bar->SetRange32(0, 0);
  int confirmed = 0;
  batch::BatchEvents events;
  events.pairRead = [&](int pairsRead) {
    bar->SetRange32(0, pairsRead);
    bar->SetPos(confirmed);
  };
  events.pairConfirmed = [&](int pairsConfirmed) { bar->SetPos(confirmed = pairsConfirmed); };

  // A failed pair leaves the file open until the message has been dismissed.
  const batch::BatchOutcome outcome = batch::RunBatch(file, g_pcsLink, events);
  bar.reset();
  AfxMessageBox(batch::OutcomeMessage(outcome));
}
