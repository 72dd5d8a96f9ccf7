#include "batch/CheckedBatch.h"

#include "batch/BatchRun.h"
#include "batch/ReadProtocol.h"
#include "platform/UiWait.h"

namespace batch {

namespace {

CheckedOutcome Failed(CheckedOutcome outcome, CheckedFailure failure, int index, const Access& access) {
  outcome.failure = failure;
  outcome.failedPair = index;
  outcome.access = access;
  return outcome;
}

}  // namespace

CheckedOutcome RunCheckedBatch(std::span<const Pair> pairs, PcsLink& link, const CheckedBatchOptions& options,
                               const CheckedEvents& events) {
  CheckedOutcome outcome;
  const bool readFirst = options.dryRun || options.skipUnchanged;
  for (int i = 0; i < static_cast<int>(pairs.size()); ++i) {
    if (events.stopRequested && events.stopRequested()) {
      outcome.failure = CheckedFailure::Stopped;
      return outcome;
    }
    const std::int32_t reg = pairs[i].registerNumber;
    const std::int32_t value = pairs[i].value;
    PairReport report;
    report.index = i;
    if (readFirst) {
      const Access read = ReadRegister(link, reg);
      if (!read.Confirmed()) return Failed(outcome, CheckedFailure::Read, i, read);
      report.held = read.value;
      report.changes = read.value != value;
    }
    if (!report.changes) ++outcome.equal;
    if (report.changes && !options.dryRun) {
      const Access write = WriteRegister(link, reg, value);
      if (!write.Confirmed()) return Failed(outcome, CheckedFailure::Write, i, write);
      if (options.verify) {
        const Access back = ReadRegister(link, reg);
        if (!back.Confirmed()) return Failed(outcome, CheckedFailure::Read, i, back);
        if (back.value != value) {
          outcome = Failed(outcome, CheckedFailure::NotKept, i, back);
          outcome.held = back.value;
          return outcome;
        }
      }
      report.written = true;
      ++outcome.written;
    }
    if (events.pairDone) events.pairDone(report);
    if (report.written) ui::WaitAlive(ui::WaitClock::now() + kPause);
  }
  return outcome;
}

QString CheckedFailureMessage(const CheckedOutcome& outcome, std::span<const Pair> pairs) {
  if (outcome.failure == CheckedFailure::None) return {};
  if (outcome.failure == CheckedFailure::Stopped) return StoppedMessage();
  const Pair& pair = pairs[static_cast<std::size_t>(outcome.failedPair)];
  // Told without the dialog's button: whoever reads these runs the batch again to reconnect.
  if (const QString closed = LinkFailureMessage(outcome.access, pair.registerLine, ConnectHint::Left);
      !closed.isEmpty() && outcome.failure != CheckedFailure::NotKept)
    return closed;
  switch (outcome.failure) {
    case CheckedFailure::Read: return ReadFailureMessage(outcome.access, pair.registerLine);
    case CheckedFailure::Write: return WriteFailureMessage(outcome.access, pair.registerLine);
    case CheckedFailure::NotKept: return NotKeptMessage(pair.registerLine, outcome.held, pair.value);
    case CheckedFailure::None:
    case CheckedFailure::Stopped: break;
  }
  return {};
}

QByteArray SnapshotText(std::span<const Pair> pairs, std::span<const std::uint16_t> values) {
  QByteArray text;
  for (std::size_t i = 0; i < pairs.size() && i < values.size(); ++i) {
    text += QByteArray::number(pairs[i].registerNumber) + "\r\n" + QByteArray::number(values[i]) + "\r\n";
  }
  return text;
}

}  // namespace batch
