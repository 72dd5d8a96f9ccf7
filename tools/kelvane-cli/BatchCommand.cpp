/*
 * Writes one checked list of register/value pairs to several PCS in parallel and turns what
 * happened to each into messages, a JSON result and an exit status. The whole file is read and
 * checked first; then worker threads take addresses from a shared counter until none is left. Each
 * worker fills the result slot of its PCS, so results keep command-line order however the threads
 * finish. A stop request is looked at before each PCS and handed on to the running batch.
 */
#include "BatchCommand.h"

#include "BatchFile.h"
#include "CheckCommand.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "PcsConnect.h"

#include "batch/BatchRun.h"
#include "platform/Exception.h"
#include "platform/SessionLog.h"

#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace cli {

namespace {

struct PcsResult {
  QString address;
  int written = 0;
  bool started = false;
  QString word = QStringLiteral("complete");  // the fixed outcome word of the JSON stream
  QString outcome;                            // the message for people
  int code = kDone;
  QJsonObject pair;  // the register, value and code of the pair that was not confirmed
};

// The order of the tests matters: a stopped batch must come out as interrupted before its last
// exchange is judged. A valid reply that did not confirm the pair counts as refused; a missing or
// invalid reply counts as no reply.
int CodeOf(const batch::BatchOutcome& outcome) {
  if (outcome.complete) return kDone;
  if (outcome.stopped) return kInterrupted;
  if (outcome.exchange == batch::Exchange::Reply && outcome.verdict != batch::Verdict::Invalid) return kRefused;
  return kNoReply;
}

// The pair that was not confirmed, for programs.
QJsonObject FailedPair(const batch::BatchOutcome& outcome) {
  if (outcome.complete || outcome.stopped) return {};
  QJsonObject pair{{"register", outcome.registerNumber}, {"value", outcome.value}};
  // Only a refusal carries a code from the PCS; without a valid reply there is none to report.
  if (CodeOf(outcome) == kRefused) {
    pair.insert("code", outcome.refusal.code);
    pair.insert("code_kind", outcome.refusal.exception ? "exception" : "failure");
  }
  return pair;
}

class BatchRunner {
public:
  BatchRunner(const BatchOptions& options, const std::vector<batch::Pair>& pairs, Output& out)
      : m_options(options),
        m_pairList(pairs),
        m_pairs(static_cast<int>(pairs.size())),
        m_out(out),
        m_results(options.pcs.size()) {}

  std::vector<PcsResult> Run() {
    // Never more threads than PCS: 8 asked for with 3 PCS gives 3. The list must hold at least one
    // address, because the clamp needs an upper bound of 1 or more.
    const int workers = std::clamp<int>(m_options.parallel, 1, static_cast<int>(m_options.pcs.size()));
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) threads.emplace_back([this] { Work(); });
    for (auto& t : threads) t.join();
    m_out.EndProgress();
    return m_results;
  }

private:
  void Work() {
    for (;;) {
      // Each index is handed out once. With 3 PCS and 2 workers, 0, 1 and 2 are slots, and the
      // draws of 3 and 4 end the two workers.
      const std::size_t i = m_next++;
      if (i >= m_results.size()) return;
      // The slot needs no lock: one worker owns it, the vector is never resized, and Run reads it
      // only after the joins.
      PcsResult& r = m_results[i];
      r.address = m_options.pcs[static_cast<qsizetype>(i)];
      // After a stop request the remaining PCS are still walked through, so each gets a result
      // saying it was not started.
      if (interrupt::Requested()) {
        r.outcome = QStringLiteral("not started");
        r.word = QStringLiteral("not_started");
        r.code = kInterrupted;
      } else {
        r.started = true;
        RunOne(r);
        sessionlog::Write(
            batch::BatchEvent(r.address, r.written, m_pairs, r.code == kDone ? QStringLiteral("complete") : r.outcome));
      }
      // Starts from the failed pair, so its register and value stand beside the keys below; it is
      // empty when no pair failed.
      QJsonObject result = r.pair;
      result.insert("pcs", r.address);
      result.insert("pairs_written", r.written);
      result.insert("pairs", m_pairs);
      result.insert("outcome", r.word);
      result.insert("message", r.outcome);
      result.insert("exit", r.code);
      m_out.Result(QStringLiteral("batch"), result);
    }
  }

  void RunOne(PcsResult& r) {
    const PcsConnection connection = ConnectPcs(r.address);
    if (connection.socket == winsock::INVALID_SOCKET) {
      r.outcome = connection.failure;
      r.word = QStringLiteral("connect_failed");
      r.code = kConnectFailed;
      Failed(r);
      return;
    }
    m_out.Event(QStringLiteral("connected"), QStringLiteral("PCS %1: connected").arg(r.address), {{"pcs", r.address}});
    PcsLink link;
    link.Replace(connection.socket);
    link.Established();

    batch::BatchEvents events;
    events.pairConfirmed = [&](int confirmed) {
      r.written = confirmed;
      m_out.Detail(QStringLiteral("pair"),
                   QStringLiteral("PCS %1: %2 of %3 pairs written").arg(r.address).arg(confirmed).arg(m_pairs),
                   {{"pcs", r.address}, {"pairs_written", confirmed}, {"pairs", m_pairs}});
      // The count runs over all PCS together: 40 pairs on 3 PCS count up to 120.
      m_out.Progress(++m_written, static_cast<std::int64_t>(m_pairs) * m_options.pcs.size(), ProgressUnit::Pairs);
    };
    events.stopRequested = [] { return interrupt::Requested(); };
    const batch::BatchOutcome outcome = batch::RunBatch(m_pairList, link, events);
    r.written = outcome.pairsConfirmed;
    r.outcome = batch::OutcomeMessage(outcome);
    r.word = OutcomeWord(outcome);
    r.code = CodeOf(outcome);
    r.pair = FailedPair(outcome);
    link.Close();
    // A stop asked for by the user is not reported as an error.
    if (r.code != kDone && r.code != kInterrupted) Failed(r);
  }

  void Failed(const PcsResult& r) {
    m_out.Error(QStringLiteral("PCS %1: %2").arg(r.address, r.outcome));
    sessionlog::Write(QStringLiteral("message: PCS %1: %2").arg(r.address, r.outcome));
  }

  const BatchOptions& m_options;
  const std::vector<batch::Pair>& m_pairList;
  const int m_pairs;
  Output& m_out;
  std::vector<PcsResult> m_results;
  std::atomic<std::size_t> m_next{0};
  std::atomic<std::int64_t> m_written{0};
};

void PrintSummary(const std::vector<PcsResult>& results, int pairs, Output& out) {
  // At least 15 wide, the length of the longest dotted IPv4 address; negative widths pad on the
  // right. The results must not be empty, as max has no value for an empty range.
  const auto width = std::max<qsizetype>(
      15, std::ranges::max(results, {}, [](const PcsResult& r) { return r.address.size(); }).address.size());
  out.Text(
      QStringLiteral("%1  %2  %3").arg(QStringLiteral("PCS"), -width).arg(QStringLiteral("PAIRS"), -11).arg("OUTCOME"));
  for (const PcsResult& r : results)
    out.Text(QStringLiteral("%1  %2  %3")
                 .arg(r.address, -width)
                 .arg(QStringLiteral("%1/%2").arg(r.written).arg(pairs), -11)
                 .arg(r.outcome));
}

}  // namespace

int RunBatchCommand(const BatchOptions& options, Output& out) {
  QString path = options.file, shown = options.file;
  // Standard input is read once into a file of our own, which is then checked like any other.
  QTemporaryFile fromInput;
  // The temporary file is declared outside this branch because it is deleted with its object and
  // must last until the pairs have been read.
  if (options.file == QLatin1String("-")) {
    shown = QStringLiteral("standard input");
    const bool opened = fromInput.open();
    if (!opened || !CopyStandardInput(fromInput, [] { return interrupt::Requested(); })) {
      // A stop request can also end the copy early, so it is checked first and not reported as an
      // unreadable file.
      if (interrupt::Requested()) return kInterrupted;
      out.Error(QStringLiteral("batch file from standard input: cannot be read: %1")
                    .arg(opened ? QString::fromLocal8Bit(std::strerror(errno)) : fromInput.errorString()));
      return kOtherFailure;
    }
    path = fromInput.fileName();
  } else if (const QString problem = FileProblem(path, shown); !problem.isEmpty()) {
    out.Error(problem);
    sessionlog::Write(QStringLiteral("message: ") + problem);
    return kOtherFailure;
  }
  // Checked whole before any PCS is connected to: a fault in the file writes nothing anywhere.
  const batch::BatchFile file = ReadCheckedFile(path, shown, out);
  // ReadCheckedFile has already reported the problem; only the status is chosen here.
  if (!file.Good()) return file.opened ? kBadFile : kOtherFailure;
  const int pairs = static_cast<int>(file.pairs.size());
  BatchRunner runner(options, file.pairs, out);
  const std::vector<PcsResult> results = runner.Run();
  PrintSummary(results, pairs, out);

  std::vector<int> codes;
  for (const PcsResult& r : results) codes.push_back(r.code);
  const int code = FirstFailure(codes, interrupt::Requested());
  if (interrupt::Requested()) out.Text(QStringLiteral("Interrupted: the summary above shows what was written."));
  out.Summary({{"command", "batch"}, {"pcs", static_cast<int>(results.size())}, {"pairs", pairs}, {"exit", code}});
  return code;
}

}  // namespace cli
