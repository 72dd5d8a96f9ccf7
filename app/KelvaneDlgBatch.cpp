// The Batch group: "Connect" opens the PCS link, "Batch setting" writes the pairs of the
// batch parameter file over it.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/BatchRun.h"
#include "platform/SessionLog.h"
#include "res/Resource.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

namespace {

// The address of the PCS at the other end of the link, as dotted text.
CString LinkPeer(winsock::SOCKET s) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  char text[INET_ADDRSTRLEN] = "?";
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET)
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return QString::fromLatin1(text);
}

}  // namespace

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

  // Taken now: a batch that fails may close the link.
  const CString pcs = LinkPeer(g_pcsLink.Handle());
  // A failed pair leaves the file open until the message has been dismissed.
  batch::BatchOutcome outcome;
  try {
    outcome = batch::RunBatch(file, g_pcsLink, events);
  } catch (CException*) {
    // The report of the read error follows; the record says how far the batch came.
    sessionlog::Write(QStringLiteral("batch on PCS %1: %2 pairs written, then the file could not be read")
                          .arg(pcs, QString::number(confirmed)));
    throw;
  }
  const int pairsInFile = outcome.complete
                              ? outcome.pairsRead
                              : batch::CountPairs(QString::fromLatin1(batch::kBatchFile)).value_or(outcome.pairsRead);
  sessionlog::Write(batch::BatchEvent(pcs, outcome, pairsInFile));
  bar.reset();
  AfxMessageBox(batch::OutcomeMessage(outcome));
}
