// "Batch setting": writes the register/value pairs of the batch parameter file to the PCS
// over the PCS link, one Modbus TCP write-single-register request at a time, and stops at
// the first pair that the PCS does not confirm.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/BatchProtocol.h"
#include "batch/PcsLink.h"
#include "platform/StdioFile.h"
#include "platform/UiWait.h"
#include "res/Resource.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace {

using Clock = ui::WaitClock;

// The batch parameter file, in the current directory.
const CString kBatchFile = QStringLiteral(".//default.ini");
// The PCS gets at least this long between a confirmed reply and the next request.
constexpr auto kPause = std::chrono::milliseconds(100);
// The reply to a request must be complete within this time of the send.
constexpr auto kReplyWait = std::chrono::seconds(2);
// The batch's progress bar.
constexpr UINT kBatchBarId = 101;

enum class Exchange { Reply, NoReply, Lost, Invalid };

// Bytes that are waiting before a request is sent cannot be its reply (they are what is
// left of an earlier one): those waiting at this moment are read and dropped, at most one
// receive buffer's worth, so that a PCS that never stops sending cannot hold the batch here.
// False when the link turns out to be closed or broken.
bool DropStaleBytes(winsock::SOCKET s) {
  const int ready = pcs::SelectAlive(s, false, Clock::now());
  if (ready <= 0) return ready == 0;
  int waiting = 0;
  if (::ioctl(s, FIONREAD, &waiting) != 0 || waiting <= 0) return false;  // readable with nothing to read: closed
  int bufferSize = 0;
  socklen_t size = sizeof bufferSize;
  if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &bufferSize, &size) == 0 && bufferSize > 0)
    waiting = std::min(waiting, bufferSize);
  char scrap[4096];
  while (waiting > 0) {
    // Those bytes are there, so the receive does not wait.
    const int got = winsock::recv(s, scrap, std::min<int>(waiting, sizeof scrap), 0);
    if (got <= 0) return false;
    waiting -= got;
  }
  return true;
}

// Sends the request and gathers its reply (in as many pieces as it takes) within the reply
// wait. Reads no byte beyond the reply.
Exchange SendAndGather(winsock::SOCKET s, const batch::Request& request, std::vector<std::uint8_t>& reply) {
  reply.clear();
  if (!DropStaleBytes(s)) return Exchange::Lost;
  const Clock::time_point deadline = Clock::now() + kReplyWait;
  const int size = static_cast<int>(request.size());
  if (winsock::send(s, reinterpret_cast<const char*>(request.data()), size, 0) != size) return Exchange::Lost;

  std::uint8_t buffer[batch::kReplySize];
  std::size_t have = 0;
  for (;;) {
    const std::size_t missing = batch::ReplyBytesMissing(std::span(buffer, have));
    if (missing == 0) {
      reply.assign(buffer, buffer + have);
      return Exchange::Reply;
    }
    const int ready = pcs::SelectAlive(s, false, deadline);
    if (ready == 0) return batch::IsShortFrame(std::span(buffer, have)) ? Exchange::Invalid : Exchange::NoReply;
    if (ready < 0) return Exchange::Lost;
    const int got = winsock::recv(s, reinterpret_cast<char*>(buffer + have), static_cast<int>(missing), 0);
    if (got <= 0) return Exchange::Lost;
    have += static_cast<std::size_t>(got);
  }
}

}  // namespace

void CKelvaneDlg::OnBnClickedBatchSetting() {
  if (!pcs::IsLinkOpen()) {
    AfxMessageBox(batch::NotConnectedMessage());
    return;
  }

  // A read error raises CFileException, which leaves the handler (the file object closes
  // the file) and is reported by the dialog.
  CStdioFile file;
  if (!file.Open(kBatchFile)) {
    AfxMessageBox(batch::NoDatabaseMessage());
    return;
  }

  // Shown while the batch runs: its range grows with each pair read, its position with each
  // confirmed pair. It goes before the final message.
  std::optional<CProgressCtrl> bar(std::in_place);
  bar->Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, MapDialogRect(kBatchBarPlace), this, kBatchBarId);
  bar->SetRange32(0, 0);
  int pairsRead = 0;
  int pairsConfirmed = 0;

  CString message = batch::SettingCompleteMessage();
  CString registerLine;
  CString valueLine;
  std::vector<std::uint8_t> reply;
  for (;;) {
    // An unpaired last register line ends the file like no line at all.
    if (!file.ReadString(registerLine) || !file.ReadString(valueLine)) {
      file.Close();
      break;
    }
    bar->SetRange32(0, ++pairsRead);
    bar->SetPos(pairsConfirmed);
    const std::int32_t value = batch::ParseAtoi(valueLine);
    const batch::Request request = batch::EncodeWriteRegister(batch::ParseAtoi(registerLine), value);

    const Exchange exchange = SendAndGather(g_pcsLink, request, reply);
    const batch::Verdict verdict = exchange == Exchange::Reply ? batch::JudgeReply(reply, value) : batch::Verdict::Invalid;
    if (exchange == Exchange::Reply && verdict == batch::Verdict::Confirmed) {
      bar->SetPos(++pairsConfirmed);
      ui::WaitAlive(Clock::now() + kPause);
      continue;
    }
    // The pair has failed; the file stays open until the message has been dismissed.
    switch (exchange) {
      case Exchange::NoReply: message = batch::NoReplyMessage(registerLine); break;
      case Exchange::Lost: message = batch::ConnectionLostMessage(registerLine); break;
      case Exchange::Invalid: message = batch::InvalidReplyMessage(registerLine); break;
      case Exchange::Reply: message = batch::VerdictMessage(verdict, registerLine); break;
    }
    // Without a reply that could be judged, the exchanges are out of step: a late answer
    // must never be taken for the reply to a later request, so the link is closed.
    if (exchange != Exchange::Reply || verdict == batch::Verdict::Invalid) pcs::CloseLink();
    break;
  }
  bar.reset();
  AfxMessageBox(message);
}
