#include "UpdateCommand.h"

#include "ExitCode.h"
#include "FirmwareFile.h"
#include "Interrupt.h"
#include "OptionChecks.h"
#include "PcsConnect.h"
#include "StallWatch.h"
#include "UpdateWords.h"

#include "platform/Exception.h"
#include "platform/SessionLog.h"
#include "platform/SocketError.h"
#include "platform/SocketTestHooks.h"
#include "update/FirmwareDigest.h"
#include "update/FirmwareStreaming.h"
#include "update/LocalAddress.h"
#include "update/SessionEvents.h"
#include "update/UnlockMessage.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// After the last byte, how long the targets get to say how the image went.
constexpr auto kReportWait = std::chrono::seconds(5);

// Runs Qt's loop (the update server's joins and lines) until `done`, the deadline or Ctrl-C.
template <class Done>
void RunEventsUntil(Clock::time_point deadline, Done done) {
  QTimer tick;
  tick.start(50);
  while (!done() && !interrupt::Requested() && Clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Target {
  QString address;
  std::uint64_t bytes = 0;
  int code = kDone;
  QString outcome = QStringLiteral("complete");  // the fixed word of the JSON stream
  QString message = QStringLiteral("complete");  // for people
  // When its side had acknowledged the whole file (complete), and its lines since then.
  std::optional<Clock::time_point> completeAt;
  int linesSince = 0;
};

class UpdateRun final : public UpdateServerOwner {
public:
  UpdateRun(const UpdateOptions& options, Output& out) : m_options(options), m_out(out) {}

  int Run() {
    if (!OpenFirmware() || !StartServer()) return interrupt::Requested() ? Finish() : kOtherFailure;
    bool anySent = false;
    for (const QString& pcs : m_options.pcs) {
      if (interrupt::Requested()) break;
      m_codes.push_back(Unlock(pcs));
      anySent = anySent || m_codes.back() == kDone;
    }
    // No target can come: the causes have been named, one a PCS.
    if (!anySent && !interrupt::Requested()) {
      m_out.Error(QStringLiteral("no unlock message went out, so no target can join; nothing was sent"));
      return Finish();
    }
    const int wanted = m_options.targets > 0 ? m_options.targets : static_cast<int>(m_options.pcs.size());
    m_out.Event(QStringLiteral("waiting"),
                QStringLiteral("waiting for %1 target(s), at most %2 s").arg(wanted).arg(m_options.joinTimeout),
                {{"targets", wanted}, {"timeout_s", m_options.joinTimeout}});
    // Only the targets still connected count: one that joined and left, or joined twice, does
    // not stand in for one that never came.
    RunEventsUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(m_options.joinTimeout)),
                   [&] { return Present() >= wanted; });

    if (!interrupt::Requested() && !m_server.m_clientList.empty()) Stream();
    // Whatever is still connected without the whole image must not take what it has for one;
    // a target with the whole image ends in order.
    m_server.EndAll(nullptr);

    for (const Target& t : m_targets) {
      m_codes.push_back(t.code);
      m_out.Result(QStringLiteral("transfer"), {{"target", t.address},
                                                {"bytes", static_cast<qint64>(t.bytes)},
                                                {"total", m_total},
                                                {"outcome", t.outcome},
                                                {"message", t.message},
                                                {"exit", t.code}});
    }
    if (!interrupt::Requested() && static_cast<int>(m_targets.size()) < wanted) {
      m_out.Error(QStringLiteral("%1 of %2 target(s) took part in the transfer (%3 joined)")
                      .arg(m_targets.size())
                      .arg(wanted)
                      .arg(m_joins));
      for (const QString& hint : TooFewTargetsHints(m_serverIp, !m_options.serverIp.isEmpty())) m_out.Error(hint);
      m_codes.push_back(kTooFewTargets);
    }
    return Finish();
  }

  // The last word: what was done and the exit status.
  int Finish() {
    const int code = FirstFailure(m_codes, interrupt::Requested());
    if (interrupt::Requested()) {
      std::vector<TargetEnd> ends;
      for (const Target& t : m_targets) ends.push_back({t.address, t.code == kDone && t.completeAt.has_value()});
      m_out.Text(InterruptedLines(ends, m_joins));
    }
    m_out.Summary({{"command", "update"},
                   {"targets_joined", m_joins},
                   {"targets_streamed", static_cast<int>(m_targets.size())},
                   {"exit", code}});
    return code;
  }

  void LogJoin(winsock::SOCKADDR_IN peer) override {
    ++m_joins;
    const QString address = QString::fromLatin1(winsock::inet_ntoa(peer.sin_addr));
    const QString text = update::events::TargetJoined(address);
    m_out.Event(QStringLiteral("joined"), text, {{"target", address}});
    sessionlog::Write(text);
  }
  void LogTargetLine(const CString& line) override { LogTargetLineFrom(QString(), line); }
  void LogTargetLineFrom(const CString& address, const CString& line) override {
    if (line.isEmpty()) return;
    for (Target& t : m_targets)
      if (t.address == address && t.completeAt) {
        ++t.linesSince;
        break;
      }
    m_out.Event(QStringLiteral("target_line"), QStringLiteral("[%1] %2").arg(address, line),
                {{"target", address}, {"text", line}});
  }

private:
  bool Fail(const QString& text) {
    m_out.Error(text);
    sessionlog::Write(QStringLiteral("message: ") + text);
    return false;
  }

  int Present() const { return static_cast<int>(m_server.m_clientList.size()); }

  bool OpenFirmware() {
    // A malformed setting is refused before the command runs: here it can only be missing.
    if (!unlock::UnlockPassword::Setting()) return Fail(unlock::SettingMessage());
    QString failure;
    if (!m_firmware.Open(m_options.firmware, &failure)) return Fail(failure);
    const QString name = m_firmware.Shown();
    CFileException error;
    // Others may read the image while it is sent (another site's update from the same file),
    // none may write it. An exclusive open would also fail on Windows against the handle that
    // holds the image's name above.
    if (!m_file.Open(m_firmware.ReadPath(), CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &error)) {
      error.m_strFileName = name;
      return Fail(error.GetErrorMessage());
    }
    const std::uint64_t length = m_file.GetLength();
    // An empty image would leave every PCS unlocked and waiting for a firmware that never comes.
    if (length == 0) return Fail(QStringLiteral("%1 is empty (0 bytes); no PCS was unlocked").arg(name));
    if (length > update::kLargestFirmware)
      return Fail(
          QStringLiteral("%1: %2 bytes, more than the largest firmware of 2147483647 bytes").arg(name).arg(length));
    m_total = static_cast<std::int32_t>(length);
    const std::optional<update::FirmwareDigest> digest =
        update::DigestFile(m_firmware.ReadPath(), {}, [] { return interrupt::Requested(); });
    if (interrupt::Requested()) return false;
    if (!digest) return Fail(QStringLiteral("%1: cannot be read").arg(name));
    // The digest stands for the bytes streamed only while the file stays as it was opened.
    if (m_file.ChangedSinceOpen()) return Fail(Changed(QStringLiteral("read")));
    const QString text = update::events::FirmwareChosen(name, *digest);
    m_out.Event(QStringLiteral("firmware"), text, {{"file", name}, {"bytes", m_total}, {"sha256", digest->sha256}});
    sessionlog::Write(text);
    return true;
  }

  bool StartServer() {
    winsock::WSADATA data;
    if (!AfxSocketInit() || winsock::WSAStartup(MAKEWORD(2, 2), &data) != 0)
      return Fail(QStringLiteral("cannot start the network"));
    QString address = m_options.serverIp;
    if (address.isEmpty()) {
      const update::LocalAddress local = update::FindLocalAddress();
      if (local.result != update::LocalAddress::Result::Found)
        return Fail(QStringLiteral("cannot find this PC's address; give it with --server-ip"));
      address = QString::fromLatin1(winsock::inet_ntoa(local.address));
    }
    // The unlock message sends the targets to the address listened on, given or found.
    const std::optional<std::uint32_t> parsed = ParseDottedAddress(address.toStdString());
    if (!parsed) return Fail(QStringLiteral("%1: not an IPv4 address").arg(address));
    m_serverAddress.s_addr = htonl(*parsed);
    m_server.SetOwner(this);
    m_serverIp = address;
    if (update::StartListening(m_server, address) != update::StartResult::Listening)
      return Fail(QStringLiteral("cannot listen on %1:%2: %3")
                      .arg(address)
                      .arg(update::kUpdateServerPort)
                      .arg(winsock::ErrorText(winsock::WsaErrorFromErrno(CAsyncSocket::GetLastError()))));
    const QString text = update::events::ServerListening(address);
    m_out.Event(QStringLiteral("listening"), text, {{"address", address}, {"port", int(update::kUpdateServerPort)}});
    sessionlog::Write(text);
    return true;
  }

  int Unlock(const QString& pcs) {
    const PcsConnection connection = ConnectPcs(pcs, m_options.port);
    QString failure = connection.failure;
    // Out of descriptors is this program's limit, never a PCS that cannot be reached.
    int code = connection.stopped                             ? kInterrupted
               : connection.noDescriptor                      ? kOtherFailure
               : connection.socket == winsock::INVALID_SOCKET ? kConnectFailed
                                                              : kDone;
    unlock::SendResult result = unlock::SendResult::Sent;
    if (code == kDone) {
      result = unlock::SendUnlockMessage(connection.socket, *unlock::UnlockPassword::Setting(), m_serverAddress);
      winsock::closesocket(connection.socket);
      failure = UnlockFailure(result);
      if (result == unlock::SendResult::SendFailed)
        code = kNoReply;
      else if (result != unlock::SendResult::Sent)
        code = kOtherFailure;
    }
    const QString text = code == kDone ? update::events::UnlockSent(pcs) : update::events::UnlockFailed(pcs, failure);
    m_out.Result(QStringLiteral("unlock"),
                 {{"pcs", pcs},
                  {"outcome", connection.noDescriptor ? QStringLiteral("no_descriptor") : UnlockWord(code, result)},
                  {"message", text},
                  {"exit", code}});
    sessionlog::Write(text);
    if (code == kDone)
      m_out.Text(text);
    else
      m_out.Error(text);
    return code;
  }

  Target* Find(const CString& address, std::uint64_t* bytes = nullptr) {
    for (Target& t : m_targets)
      if (t.address == address && t.code == kDone && !t.completeAt) {
        if (bytes) t.bytes = *bytes;
        return &t;
      }
    return nullptr;
  }

  void Dropped(const serverSocket::LostTarget& lost, int code, const char* outcome) {
    std::uint64_t bytes = lost.received;
    Target* t = Find(lost.address, &bytes);
    if (!t) return;
    t->code = code;
    t->outcome = QString::fromLatin1(outcome);
    const QString text =
        QStringLiteral("transfer to %1: %2 after %3 of %4 bytes").arg(lost.address, t->outcome).arg(bytes).arg(m_total);
    t->message = text;
    m_out.Event(QString::fromLatin1(outcome), text,
                {{"target", lost.address}, {"bytes", static_cast<qint64>(bytes)}, {"total", m_total}});
    sessionlog::Write(text);
  }

  QString Changed(const QString& while_) const {
    return QStringLiteral("%1 changed while it was being %2").arg(m_firmware.Shown(), while_);
  }

  void Complete(const serverSocket::LostTarget& delivered) {
    Target* t = Find(delivered.address);
    if (!t) return;
    t->completeAt = Clock::now();
    t->bytes = delivered.received;
    t->message = update::events::TransferComplete(t->address, delivered.received);
    m_out.Event(QStringLiteral("complete"), t->message,
                {{"target", t->address}, {"bytes", static_cast<qint64>(delivered.received)}});
    sessionlog::Write(t->message);
  }

  // Every target that is complete has given its word since, has gone, or has had the report
  // wait since its own end.
  bool ReportsIn() const {
    const Clock::time_point now = Clock::now();
    for (const Target& t : m_targets) {
      if (!t.completeAt || t.linesSince > 0 || now >= *t.completeAt + kReportWait) continue;
      if (std::ranges::any_of(m_server.m_clientList, [&t](const auto& c) { return c->m_address == t.address; }))
        return false;
    }
    return true;
  }

  static void Failed(Target& t, const char* outcome, const QString& message) {
    t.code = kOtherFailure;
    t.outcome = QString::fromLatin1(outcome);
    t.message = message;
  }

  void Stream() {
    for (const auto& client : m_server.m_clientList) m_targets.emplace_back().address = client->m_address;
    update::StreamEvents events;
    int shownStep = -1;
    // The slowest target still in the transfer sets the progress; for programs, each target's
    // own position follows, one event a target.
    events.progress = [&](std::int32_t slowest, std::span<const update::TargetPosition> targets) {
      m_out.Progress(slowest, m_total, ProgressUnit::Bytes);
      // For programs and with --verbose, one progress event every twentieth of the file.
      const int step = static_cast<int>(static_cast<std::int64_t>(slowest) * 20 / std::max(m_total, 1));
      if (step == shownStep) return;
      shownStep = step;
      m_out.Detail(QStringLiteral("progress"),
                   QStringLiteral("sent %1").arg(ProgressAmount(slowest, m_total, ProgressUnit::Bytes)),
                   {{"bytes", slowest}, {"total", m_total}});
      for (const update::TargetPosition& t : targets)
        m_out.Event(QStringLiteral("progress"), QString(),
                    {{"target", t.address}, {"bytes", t.position}, {"total", m_total}});
    };
    std::vector<QString> addresses;
    std::vector<winsock::SOCKET> sockets;
    for (const auto& client : m_server.m_clientList) {
      addresses.push_back(client->m_address);
      sockets.push_back(client->GetSocketHandle());
    }
    AcknowledgementClock clock(addresses, sockets);
    events.lost = [&](const serverSocket::LostTarget& t) {
      clock.Forget(t.address);
      Dropped(t, kTargetLost, "lost");
    };
    events.stopRequested = [] { return interrupt::Requested(); };
    events.stopped = [&](const serverSocket::LostTarget& t) {
      clock.Forget(t.address);
      Dropped(t, kInterrupted, "stopped");
    };
    events.delivered = [&](const serverSocket::LostTarget& t) {
      clock.Forget(t.address);
      Complete(t);
    };
    std::vector<serverSocket::LostTarget> cutOff;
    events.fileChanged = [&](const serverSocket::LostTarget& t) {
      clock.Forget(t.address);
      cutOff.push_back(t);
    };
    // A target's lines are shown as it gives them, while the others go on.
    events.readTargetText = true;

    update::StreamResult result;
    try {
      const StallWatch watch([&] { return clock.Sample(); }, asyncsocket::detail::SendStallLimit(), m_out);
      result = update::StreamFirmware(m_file, m_total, &m_server, events);
    } catch (CException* e) {
      m_out.EndProgress();
      if (auto* fileError = dynamic_cast<CFileException*>(e)) fileError->m_strFileName = m_firmware.Shown();
      Fail(e->GetErrorMessage());
      e->Delete();
      for (Target& t : m_targets) Failed(t, "read_error", QStringLiteral("firmware file read error"));
      return;
    }
    m_out.EndProgress();
    if (result == update::StreamResult::TransferError) {
      Fail(QStringLiteral("no target to send to"));
      for (Target& t : m_targets) Failed(t, "transfer_error", QStringLiteral("no target to send to"));
      return;
    }
    if (result == update::StreamResult::FileChanged) {
      const QString message = Changed(QStringLiteral("sent"));
      Fail(message);
      for (serverSocket::LostTarget& lost : cutOff)
        if (Target* t = Find(lost.address, &lost.received)) Failed(*t, "transfer_error", message);
    }
    if (result == update::StreamResult::Stopped) return;
    // The targets' own word on the image, while they give it: each gets the report wait from
    // its own end.
    RunEventsUntil(Clock::now() + kReportWait, [&] { return ReportsIn(); });
  }

  const UpdateOptions& m_options;
  Output& m_out;
  FirmwareFile m_firmware;
  CFile m_file;
  in_addr m_serverAddress{};
  std::int32_t m_total = 0;
  serverSocket m_server;
  QString m_serverIp;  // the address listened on, given or found
  int m_joins = 0;
  std::vector<Target> m_targets;  // those that took part in the transfer, in the order of joining
  std::vector<int> m_codes;       // of each PCS, then each target
};

}  // namespace

int RunUpdateCommand(const UpdateOptions& options, Output& out) { return UpdateRun(options, out).Run(); }

}  // namespace cli
