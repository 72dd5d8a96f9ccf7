/*
 * Runs one firmware update from start to finish: it opens the image, starts the update server,
 * sends the unlock message to each PCS, waits for targets to join and streams the image to those
 * connected. Joins and text lines come back through the UpdateServerOwner callbacks while Qt
 * events are processed, and the counters they raise end the waits. Each PCS and each target adds
 * an exit code to one list, from which the final status is chosen. Unless the stream ran to its
 * end, the remaining connections are reset.
 */
#include "UpdateCommand.h"

#include "ExitCode.h"
#include "Interrupt.h"
#include "PcsConnect.h"

#include "platform/Exception.h"
#include "platform/SessionLog.h"
#include "update/FirmwareDigest.h"
#include "update/FirmwareStreaming.h"
#include "update/LocalAddress.h"
#include "update/SessionEvents.h"
#include "update/UnlockMessage.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <chrono>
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
  // WaitForMoreEvents blocks until something happens. The 50 ms timer guarantees that something
  // does, so `done`, Ctrl-C and the deadline are looked at again even when no target sends
  // anything; without it a quiet network could hold the loop past its deadline.
  QTimer tick;
  tick.start(50);
  while (!done() && !interrupt::Requested() && Clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Returns an empty string for Sent.
QString UnlockFailure(unlock::SendResult result) {
  switch (result) {
    case unlock::SendResult::NoLocalName: return QStringLiteral("Failed to obtain local name!");
    case unlock::SendResult::NoLocalAddress: return QStringLiteral("Failed to obtain local IP!");
    case unlock::SendResult::SendFailed: return QStringLiteral("Failed to send password!");
    case unlock::SendResult::Sent: break;
  }
  return QString();
}

// One connection that was there when streaming began. It starts out as complete, and a loss, a
// stop or a read or transfer error changes that. While `code` is kDone the target counts as still
// taking part, which Find relies on.
struct Target {
  QString address;
  std::uint64_t bytes = 0;
  int code = kDone;
  QString outcome = QStringLiteral("complete");
};

// Serves a single run: the counters, targets and codes are not reset, so Run is meant to be called
// once per object. It holds references to the options and the output, which must outlive it.
class UpdateRun final : public UpdateServerOwner {
public:
  UpdateRun(const UpdateOptions& options, Output& out) : m_options(options), m_out(out) {}

  int Run() {
    // The order matters. The firmware is checked before anything touches the network, and the
    // server listens before the first unlock message goes out, because an unlocked target connects
    // back to it.
    if (!OpenFirmware() || !StartServer()) return kOtherFailure;
    for (const QString& pcs : m_options.pcs) {
      if (interrupt::Requested()) break;
      // A PCS that cannot be unlocked does not end the run. Its code is kept for the exit status,
      // and the others are still tried.
      m_codes.push_back(Unlock(pcs));
    }
    // Without a target count, one target per PCS is expected: three addresses wait for three
    // joins. The count is of joins, not of distinct addresses.
    const int wanted = m_options.targets > 0 ? m_options.targets : static_cast<int>(m_options.pcs.size());
    m_out.Event(QStringLiteral("waiting for %1 target(s), at most %2 s").arg(wanted).arg(m_options.joinTimeout),
                {{"event", "waiting"}, {"targets", wanted}, {"timeout_s", m_options.joinTimeout}});
    RunEventsUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(m_options.joinTimeout)),
                   [&] { return m_joins >= wanted; });

    // Too few joins do not prevent the transfer. With 2 of 3 joined at the timeout, those two
    // still get the image, and the shortage is reported afterwards as kTooFewTargets.
    if (!interrupt::Requested() && !m_server.m_clientList.empty()) Stream();
    // Whatever is still connected without the whole image must not take what it has for one.
    if (!m_delivered) m_server.ResetAll(nullptr);

    for (const Target& t : m_targets) {
      m_codes.push_back(t.code);
      m_out.Event(QString(), {{"result", "transfer"},
                              {"target", t.address},
                              {"bytes", static_cast<qint64>(t.bytes)},
                              {"total", m_total},
                              {"outcome", t.outcome},
                              {"exit", t.code}});
    }
    if (m_joins < wanted) {
      m_out.Error(QStringLiteral("%1 of %2 target(s) joined").arg(m_joins).arg(wanted));
      m_codes.push_back(kTooFewTargets);
    }
    // By now the list holds the codes of the PCS, then of the targets, then the shortage if there
    // is one, so its order decides which failure counts as the first.
    const int code = FirstFailure(m_codes, interrupt::Requested());
    if (interrupt::Requested())
      m_out.Text(QStringLiteral("Interrupted: %1 target(s) joined, none of them has a cut-short image.").arg(m_joins));
    m_out.Event(QString(), {{"result", "summary"}, {"targets_joined", m_joins}, {"exit", code}});
    return code;
  }

  void LogJoin(winsock::SOCKADDR_IN peer) override {
    ++m_joins;
    const QString address = QString::fromLatin1(winsock::inet_ntoa(peer.sin_addr));
    const QString text = update::events::TargetJoined(address);
    m_out.Event(text, {{"event", "joined"}, {"target", address}});
    sessionlog::Write(text);
  }
  void LogTargetLine(const CString& line) override { LogTargetLineFrom(QString(), line); }
  void LogTargetLineFrom(const CString& address, const CString& line) override {
    // Empty lines are dropped before counting, since m_lines decides when the wait for the
    // targets' reports ends.
    if (line.isEmpty()) return;
    ++m_lines;
    m_out.Event(QStringLiteral("[%1] %2").arg(address, line),
                {{"event", "target_line"}, {"target", address}, {"text", line}});
  }

private:
  // Returns false so that a step can report its error and give up in one statement.
  bool Fail(const QString& text) {
    m_out.Error(text);
    sessionlog::Write(QStringLiteral("message: ") + text);
    return false;
  }

  bool OpenFirmware() {
    // Checked first because Unlock dereferences this setting without testing it again.
    if (!unlock::UnlockPassword::Setting()) return Fail(unlock::SettingMessage());
    CFileException error;
    if (!m_file.Open(m_options.firmware, CFile::modeRead | CFile::typeBinary, &error))
      return Fail(error.GetErrorMessage());
    // The size is compared as a 64-bit number before it is narrowed. The stream counts bytes in a
    // signed 32-bit integer, whose largest value is the 2147483647 in the message, so the cast
    // below cannot turn the length negative.
    const std::uint64_t length = m_file.GetLength();
    if (length > update::kLargestFirmware)
      return Fail(QStringLiteral("%1: %2 bytes, more than the largest firmware of 2147483647 bytes")
                      .arg(m_options.firmware)
                      .arg(length));
    m_total = static_cast<std::int32_t>(length);
    const std::optional<update::FirmwareDigest> digest = update::DigestFile(m_options.firmware);
    if (!digest) return Fail(QStringLiteral("%1: cannot be read").arg(m_options.firmware));
    const QString text = update::events::FirmwareChosen(m_options.firmware, *digest);
    m_out.Event(text,
                {{"event", "firmware"}, {"file", m_options.firmware}, {"bytes", m_total}, {"sha256", digest->sha256}});
    sessionlog::Write(text);
    return true;
  }

  bool StartServer() {
    winsock::WSADATA data;
    if (!AfxSocketInit() || winsock::WSAStartup(MAKEWORD(2, 2), &data) != 0)
      return Fail(QStringLiteral("WindowSocket initial failed!"));
    QString address = m_options.serverIp;
    if (address.isEmpty()) {
      const update::LocalAddress local = update::FindLocalAddress();
      if (local.result != update::LocalAddress::Result::Found)
        return Fail(QStringLiteral("Failed to obtain local IP!"));
      address = QString::fromLatin1(winsock::inet_ntoa(local.address));
    }
    // The owner is set before listening starts, so that even the first join has somewhere to be
    // reported.
    m_server.SetOwner(this);
    switch (update::StartListening(m_server, address)) {
      case update::StartResult::CreateFailed: return Fail(QStringLiteral("Failed to establish server！"));
      case update::StartResult::ListenFailed: return Fail(QStringLiteral("Failed to listen to server！"));
      case update::StartResult::Listening: break;
    }
    const QString text = update::events::ServerListening(address);
    m_out.Event(text, {{"event", "listening"}, {"address", address}, {"port", int(update::kUpdateServerPort)}});
    sessionlog::Write(text);
    return true;
  }

  int Unlock(const QString& pcs) {
    const PcsConnection connection = ConnectPcs(pcs);
    QString failure = connection.failure;
    // ConnectPcs reports failure through the socket value. From here on `code` decides: kDone
    // means that the unlock message can be sent, and it stays kDone only if the sending succeeds
    // as well.
    int code = connection.socket == winsock::INVALID_SOCKET ? kConnectFailed : kDone;
    if (code == kDone) {
      const unlock::SendResult result =
          unlock::SendUnlockMessage(connection.socket, *unlock::UnlockPassword::Setting());
      // The connection serves this one message and is closed whatever the result. The target later
      // makes its own connection to the update server.
      winsock::closesocket(connection.socket);
      failure = UnlockFailure(result);
      if (result == unlock::SendResult::SendFailed)
        code = kNoReply;
      else if (result != unlock::SendResult::Sent)
        code = kOtherFailure;
    }
    const QJsonObject object{
        {"result", "unlock"}, {"pcs", pcs}, {"outcome", code == kDone ? "sent" : failure}, {"exit", code}};
    if (code == kDone) {
      const QString text = update::events::UnlockSent(pcs);
      m_out.Event(text, object);
      sessionlog::Write(text);
      return code;
    }
    const QString text = update::events::UnlockFailed(pcs, failure);
    m_out.Event(QString(), object);
    m_out.Error(text);
    sessionlog::Write(text);
    return code;
  }

  Target* Find(const CString& address, std::uint64_t* bytes = nullptr) {
    // Only targets still at kDone match. When two connections share an address, the first drop
    // marks the first entry and the second drop then finds the other one. A further report for
    // that address finds nothing and is ignored. When `bytes` is given, it is stored in the entry
    // found.
    for (Target& t : m_targets)
      if (t.address == address && t.code == kDone) {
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
    m_out.Event(
        text,
        {{"event", outcome}, {"target", lost.address}, {"bytes", static_cast<qint64>(bytes)}, {"total", m_total}});
    sessionlog::Write(text);
  }

  void Stream() {
    // The list is taken once, from the clients connected at this moment. A target that joined and
    // left during the wait is counted in m_joins but gets no entry and no transfer result.
    for (const auto& client : m_server.m_clientList) m_targets.push_back({client->m_address});
    update::StreamEvents events;
    int shownStep = -1;
    // The slowest target still in the transfer sets the line; the event gives each target's own.
    events.progress = [&](std::int32_t slowest, std::span<const update::TargetPosition> targets) {
      m_out.Progress(slowest, m_total, ProgressUnit::Bytes);
      // For programs, one progress event every twentieth of the file.
      const int step = static_cast<int>(static_cast<std::int64_t>(slowest) * 20 / std::max(m_total, 1));
      if (!m_out.Json() || step == shownStep) return;
      shownStep = step;
      QJsonArray positions;
      for (const update::TargetPosition& t : targets)
        positions.append(QJsonObject{{"target", t.address}, {"bytes", t.position}});
      m_out.Event(QString(), {{"event", "progress"}, {"bytes", slowest}, {"total", m_total}, {"targets", positions}});
    };
    events.lost = [&](const serverSocket::LostTarget& t) { Dropped(t, kTargetLost, "lost"); };
    events.stopRequested = [] { return interrupt::Requested(); };
    events.stopped = [&](const serverSocket::LostTarget& t) { Dropped(t, kInterrupted, "stopped"); };

    update::StreamResult result;
    try {
      result = update::StreamFirmware(m_file, m_total, &m_server, events);
    } catch (CException* e) {
      m_out.EndProgress();
      Fail(e->GetErrorMessage());
      e->Delete();
      for (Target& t : m_targets) t.code = kOtherFailure, t.outcome = QStringLiteral("read error");
      return;
    }
    m_out.EndProgress();
    if (result == update::StreamResult::TransferError) {
      Fail(QStringLiteral("Update failed: Binary file transfer error!"));
      for (Target& t : m_targets) t.code = kOtherFailure, t.outcome = QStringLiteral("transfer error");
      return;
    }
    // Leaving before m_delivered is set makes Run reset the remaining connections.
    if (result == update::StreamResult::Stopped) return;
    m_delivered = true;
    int complete = 0;
    for (Target& t : m_targets) {
      if (t.code != kDone) continue;
      ++complete;
      t.bytes = static_cast<std::uint64_t>(m_total);
      const QString text = update::events::TransferComplete(t.address, static_cast<std::uint64_t>(m_total));
      m_out.Event(text, {{"event", "complete"}, {"target", t.address}, {"bytes", m_total}});
      sessionlog::Write(text);
    }
    // The targets' own word on the image, while they give it.
    const int linesBefore = m_lines;
    RunEventsUntil(Clock::now() + kReportWait,
                   [&] { return m_lines - linesBefore >= complete || m_server.m_clientList.empty(); });
  }

  const UpdateOptions& m_options;
  Output& m_out;
  CFile m_file;
  std::int32_t m_total = 0;
  serverSocket m_server;
  int m_joins = 0;
  int m_lines = 0;
  // Set only when StreamFirmware returns without an error or a stop.
  bool m_delivered = false;
  std::vector<Target> m_targets;  // those that took part in the transfer, in the order of joining
  std::vector<int> m_codes;       // of each PCS, then each target
};

}  // namespace

int RunUpdateCommand(const UpdateOptions& options, Output& out) { return UpdateRun(options, out).Run(); }

}  // namespace cli
