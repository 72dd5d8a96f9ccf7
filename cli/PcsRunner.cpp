/*
 * Works through a list of PCS on a pool of threads and turns what happened at each into an outcome
 * word, an exit status and a row of a table. A worker draws an address, connects, wraps the socket
 * in a link and runs the caller's job, which can use the register reading and snapshot functions
 * here to fill the result. A worker writes only to the slot it drew, so the results need no lock
 * and keep command-line order. Once the threads have ended, the caller prints the table and then
 * asks for the overall status.
 */
#include "PcsRunner.h"

#include "ExitCode.h"
#include "Interrupt.h"
#include "PcsConnect.h"
#include "SnapshotFile.h"

#include "platform/SessionLog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <thread>

namespace cli {

namespace {

// A refusal is asked for first, because the switch does not tell it apart: a Reply that is no
// refusal ends as "invalid_reply", just like Invalid.
QString WordOf(const batch::Access& access) {
  if (access.Refused()) return QStringLiteral("refused");
  switch (access.exchange) {
    case batch::Exchange::NoReply: return QStringLiteral("no_reply");
    case batch::Exchange::Lost: return QStringLiteral("link_lost");
    case batch::Exchange::Invalid:
    case batch::Exchange::Reply: break;
  }
  return QStringLiteral("invalid_reply");
}

}  // namespace

// The results get their full size before a thread starts, so the references the workers hold stay
// valid. `job` and `finished` run on worker threads, several at once when `parallel` allows it, so
// whatever they share must be thread-safe.
std::vector<PcsResult> RunOnEachPcs(const QStringList& pcs, const PcsReach& reach, Output& out, const PcsJob& job,
                                    const PcsFinished& finished) {
  std::vector<PcsResult> results(static_cast<std::size_t>(pcs.size()));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic counter hands out an index once only. With three PCS and two workers, whoever is
    // free first takes index 2, and both stop on drawing 3 or more.
    for (std::size_t i = next++; i < results.size(); i = next++) {
      PcsResult& r = results[i];
      r.address = pcs[static_cast<qsizetype>(i)];
      // After a stop request the remaining addresses are still drawn and marked, so that the table
      // has a row for them. The `continue` also skips `finished`, which is told only of PCS that
      // were started.
      if (interrupt::Requested()) {
        r.outcome = QStringLiteral("not started");
        r.word = QStringLiteral("not_started");
        r.code = kInterrupted;
        continue;
      }
      r.started = true;
      const PcsConnection connection = ConnectPcs(r.address, reach.port);
      if (connection.stopped) {
        r.outcome = connection.failure;
        r.word = QStringLiteral("stopped");
        r.code = kInterrupted;
      } else if (connection.noDescriptor) {
        r.outcome = connection.failure;
        r.word = QStringLiteral("no_descriptor");
        r.code = kOtherFailure;
      } else if (connection.socket == winsock::INVALID_SOCKET) {
        r.outcome = connection.failure;
        r.word = QStringLiteral("connect_failed");
        r.code = kConnectFailed;
      } else {
        out.Event(QStringLiteral("connected"), QStringLiteral("PCS %1: connected").arg(r.address),
                  {{"pcs", r.address}});
        PcsLink link;
        // From here the link has the socket, and Close after the job ends the connection whatever
        // the job's result.
        link.Replace(connection.socket);
        link.Established();
        link.SetUnit(reach.unit);
        job(r, link);
        link.Close();
      }
      // An interrupted PCS is not reported as an error. The report comes before `finished`, so the
      // error precedes whatever that callback prints.
      if (r.code != kDone && r.code != kInterrupted) ReportFailure(out, r);
      finished(r);
    }
  };
  std::vector<std::thread> threads;
  // Never more workers than PCS: `parallel` 8 with 3 PCS gives 3. The inner max keeps the upper
  // bound at 1 for an empty list, since clamp needs bounds in order.
  const int workers = std::clamp<int>(reach.parallel, 1, std::max<int>(1, static_cast<int>(pcs.size())));
  for (int i = 0; i < workers; ++i) threads.emplace_back(work);
  // The threads use `results` and `next` by reference, so all must end before this function
  // returns, and before the progress line is taken away for good.
  for (auto& t : threads) t.join();
  out.EndProgress();
  return results;
}

// `outcome.failedPair` is an index into `pairs`, so this must be the same span the batch ran on. A
// negative index means that no pair is to blame, and `r.pair` stays empty.
void TakeOutcome(PcsResult& r, const batch::CheckedOutcome& outcome, std::span<const batch::Pair> pairs,
                 const QString& done) {
  r.equal = outcome.equal;
  r.outcome = outcome.Complete() ? done : batch::CheckedFailureMessage(outcome, pairs);
  r.pair = {};
  if (outcome.failedPair >= 0) {
    const batch::Pair& pair = pairs[static_cast<std::size_t>(outcome.failedPair)];
    r.pair = {{"register", pair.registerNumber}, {"value", pair.value}};
  }
  if (outcome.failure == batch::CheckedFailure::NotKept) r.pair.insert("held", outcome.held);
  // The first three cases settle word and status themselves. Read, ReadBack and Write failures go
  // on below, where the access decides. A lost link, a missing reply and an invalid one share
  // kNoReply there, and only the word tells them apart.
  switch (outcome.failure) {
    case batch::CheckedFailure::None: r.word = QStringLiteral("complete"), r.code = kDone; return;
    case batch::CheckedFailure::Stopped: r.word = QStringLiteral("stopped"), r.code = kInterrupted; return;
    case batch::CheckedFailure::NotKept: r.word = QStringLiteral("not_kept"), r.code = kNotKept; return;
    case batch::CheckedFailure::Read:
    case batch::CheckedFailure::ReadBack:
    case batch::CheckedFailure::Write: break;
  }
  r.word = WordOf(outcome.access);
  r.code = outcome.access.Refused() ? kRefused : kNoReply;
  if (outcome.access.Refused()) {
    r.pair.insert("code", outcome.access.refusal.code);
    r.pair.insert("code_kind", outcome.access.refusal.exception ? "exception" : "failure");
  }
}

void ReportFailure(Output& out, const PcsResult& r) {
  out.Error(QStringLiteral("PCS %1: %2").arg(r.address, r.outcome));
  sessionlog::Write(QStringLiteral("message: PCS %1: %2").arg(r.address, r.outcome));
}

void PrintSummary(const std::vector<PcsResult>& results, const QString& count, std::int64_t total, bool showEqual,
                  const QString& outcome, Output& out) {
  const auto width = std::max<qsizetype>(
      15, std::ranges::max(results, {}, [](const PcsResult& r) { return r.address.size(); }).address.size());
  const auto line = [&](const QString& pcs, const QString& done, const QString& equal, const QString& what) {
    // Negative field widths align to the left. Without `showEqual` the third field becomes an
    // empty string, so header and rows lose the column together.
    return QStringLiteral("%1  %2  %3%4")
        .arg(pcs, -width)
        .arg(done, -11)
        .arg(showEqual ? QStringLiteral("%1  ").arg(equal, -5) : QString(), what);
  };
  out.Text(line(QStringLiteral("PCS"), count, QStringLiteral("EQUAL"), outcome));
  for (const PcsResult& r : results)
    out.Text(line(r.address, QStringLiteral("%1/%2").arg(r.done).arg(total), QString::number(r.equal), r.outcome));
}

// Call this after PrintSummary, because the interruption notice refers to the summary above it.
// The codes are passed on in command-line order, and `fields` is a copy, so "exit" can be added to
// it.
int Summarize(const std::vector<PcsResult>& results, Output& out, QJsonObject fields) {
  std::vector<int> codes;
  for (const PcsResult& r : results) codes.push_back(r.code);
  const int code = FirstFailure(codes, interrupt::Requested());
  if (interrupt::Requested()) out.Text(QStringLiteral("Interrupted: the summary above shows what was done."));
  fields.insert("exit", code);
  out.Summary(fields);
  return code;
}

// Runs the pairs as a dry run and collects the held values as the reports come in. On a failure
// the values so far are dropped, but `r.read` still says how many registers were read.
std::optional<std::vector<std::uint16_t>> ReadRegisters(std::span<const batch::Pair> pairs, PcsLink& link, PcsResult& r,
                                                        const RegisterRead& registerRead) {
  std::vector<std::uint16_t> values;
  batch::CheckedEvents events;
  events.pairDone = [&](const batch::PairReport& report) {
    values.push_back(*report.held);
    ++r.read;
    registerRead(pairs[static_cast<std::size_t>(report.index)], *report.held);
  };
  events.stopRequested = [] { return interrupt::Requested(); };
  const batch::CheckedOutcome outcome = batch::RunCheckedBatch(pairs, link, {.dryRun = true}, events);
  if (!outcome.Complete()) {
    TakeOutcome(r, outcome, pairs, QString());
    r.equal = 0;  // a read compares nothing
    return std::nullopt;
  }
  return values;
}

// All registers are read before the target is touched, so a failed read leaves an existing file as
// it was. On success the outcome, word and code are left for the caller to set.
bool TakeSnapshot(std::span<const batch::Pair> pairs, PcsLink& link, const SnapshotTarget& target, PcsResult& r,
                  Output& out, const RegisterRead& registerRead) {
  const std::optional<std::vector<std::uint16_t>> read = ReadRegisters(pairs, link, r, registerRead);
  if (!read) return false;
  const std::vector<std::uint16_t>& values = *read;
  const QByteArray text = batch::SnapshotText(pairs, values);
  const QString shown =
      target.StandardOutput() ? QStringLiteral("standard output") : QFileInfo(target.path).absoluteFilePath();
  QString failure;
  if (target.StandardOutput()) {
    failure = WriteToStandardOutput(text);
  } else {
    const QString folder = QFileInfo(target.path).absolutePath();
    // mkpath also succeeds when the folder exists already. An empty `failure` means success on
    // both paths.
    failure = QDir().mkpath(folder)
                  ? WriteSnapshotFile(target.path, text, target.backup ? Existing::Keep : Existing::Replace)
                  : QStringLiteral("cannot make the folder %1").arg(folder);
  }
  if (!failure.isEmpty()) {
    r.outcome = QStringLiteral("%1: the snapshot cannot be written: %2")
                    .arg(target.StandardOutput() ? shown : target.path, failure);
    r.word = QStringLiteral("file_error");
    r.code = kOtherFailure;
    return false;
  }
  const QString line =
      QStringLiteral("snapshot of PCS %1: %2 registers in %3").arg(r.address).arg(values.size()).arg(shown);
  out.Event(QStringLiteral("snapshot"), line,
            {{"pcs", r.address}, {"registers", static_cast<int>(values.size())}, {"file", shown}});
  sessionlog::Write(line);
  return true;
}

}  // namespace cli
