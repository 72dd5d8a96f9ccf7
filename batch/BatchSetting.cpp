// "Batch setting": writes the register/value pairs of the batch parameter file to the PCS
// over the PCS link, one Modbus TCP write-single-register request at a time, and stops at
// the first pair that the PCS does not confirm.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/BatchProtocol.h"
#include "batch/PcsLink.h"
#include "platform/File.h"

#include <chrono>
#include <span>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The batch parameter file, in the current directory.
const CString kBatchFile = QStringLiteral(".//default.ini");
// The PCS gets at least this long between a confirmed reply and the next request.
constexpr DWORD kPauseMs = 100;
// The reply to a request must be complete within this time of the send.
constexpr auto kReplyWait = std::chrono::seconds(2);

enum class Exchange { Reply, NoReply, Lost, Invalid };

// Waits until `s` is readable or the deadline passes: >0 ready, 0 time-out, <0 failed.
int WaitReadable(winsock::SOCKET s, Clock::time_point deadline) {
  if (s >= FD_SETSIZE) return winsock::SOCKET_ERROR;
  auto left = deadline - Clock::now();
  if (left < Clock::duration::zero()) left = Clock::duration::zero();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  const timeval wait {static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  return winsock::select(s + 1, &readable, nullptr, nullptr, &wait);
}

// Bytes that are waiting before a request is sent cannot be its reply (they are what is
// left of an earlier one): they are read and dropped. False when the link turns out to be
// closed or broken.
bool DropStaleBytes(winsock::SOCKET s) {
  std::uint8_t scrap[256];
  for (;;) {
    const int ready = WaitReadable(s, Clock::now());
    if (ready == 0) return true;
    if (ready < 0) return false;
    if (winsock::recv(s, reinterpret_cast<char*>(scrap), sizeof scrap, 0) <= 0) return false;
  }
}

// Sends the request and gathers one reply frame (as many pieces as it takes) within the
// reply wait. Reads no byte beyond the frame.
Exchange SendAndGather(winsock::SOCKET s, const batch::Request& request, std::vector<std::uint8_t>& frame) {
  frame.clear();
  if (!DropStaleBytes(s)) return Exchange::Lost;
  const Clock::time_point deadline = Clock::now() + kReplyWait;
  const int size = static_cast<int>(request.size());
  if (winsock::send(s, reinterpret_cast<const char*>(request.data()), size, 0) != size) return Exchange::Lost;

  std::uint8_t buffer[batch::kMaxReplySize];
  std::size_t have = 0;
  for (;;) {
    const batch::ReplyProgress progress = batch::GatherReply(std::span(buffer, have));
    if (progress.state == batch::ReplyProgress::State::Invalid) return Exchange::Invalid;
    if (progress.state == batch::ReplyProgress::State::Complete) {
      frame.assign(buffer, buffer + progress.bytes);
      return Exchange::Reply;
    }
    const int ready = WaitReadable(s, deadline);
    if (ready == 0) return Exchange::NoReply;
    if (ready < 0) return Exchange::Lost;
    const int got = winsock::recv(s, reinterpret_cast<char*>(buffer + have), static_cast<int>(progress.bytes), 0);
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
    const std::int32_t value = batch::ParseAtoi(valueLine);
    const batch::Request request = batch::EncodeWriteRegister(batch::ParseAtoi(registerLine), value);

    const Exchange exchange = SendAndGather(g_pcsLink, request, reply);
    const batch::Verdict verdict = exchange == Exchange::Reply ? batch::JudgeReply(reply, value) : batch::Verdict::Invalid;
    if (exchange == Exchange::Reply && verdict == batch::Verdict::Confirmed) {
      Sleep(kPauseMs);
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
  AfxMessageBox(message);
}
