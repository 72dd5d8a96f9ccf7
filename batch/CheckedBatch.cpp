/*
 * Runs each pair through up to three accesses: a read before, the write, and a read behind it, as
 * the options ask. A PairReport collects what happened to the pair at hand, while the outcome
 * carries the counts across pairs and, on the first failure, the index and the access that failed.
 * CheckedFailureMessage later uses that index to look up the pair, so it must be given the same
 * pairs as the run.
 */
#include "batch/CheckedBatch.h"

#include "batch/BatchRun.h"
#include "batch/ReadProtocol.h"
#include "platform/UiWait.h"

namespace batch {

namespace {

// Works on a copy of the outcome, so the counts reached so far go out together with the failure.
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
  // A dry run has to read even without skipUnchanged, as the comparison is all it does.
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
      ++outcome.read;
      report.held = read.value;
      report.changes = read.value != value;
    }
    // `changes` starts out true and only a read can clear it, so without a first read no pair
    // counts as equal and each one is written.
    if (!report.changes) ++outcome.equal;
    if (report.changes && !options.dryRun) {
      const Access write = WriteRegister(link, reg, value);
      if (!write.Confirmed()) return Failed(outcome, CheckedFailure::Write, i, write);
      // The read-back, too, comes after the pause: a PCS may apply a write a moment after it
      // echoed it.
      ui::WaitAlive(ui::WaitClock::now() + kPause);
      report.written = true;
      if (options.verify) {
        const Access back = ReadRegister(link, reg);
        if (!back.Confirmed()) {
          // The write was confirmed: it counts, whatever became of the look behind it.
          ++outcome.written;
          if (events.pairDone) events.pairDone(report);
          return Failed(outcome, CheckedFailure::ReadBack, i, back);
        }
        // Counted before the comparison: a register that holds another value counts as read back
        // but not as written, and pairDone is not called for it.
        ++outcome.readBack;
        if (back.value != value) {
          outcome = Failed(outcome, CheckedFailure::NotKept, i, back);
          outcome.held = back.value;
          return outcome;
        }
      }
      // With verify, a write of 500 gets here only after 500 was read back; without it, the
      // confirmed write is enough.
      ++outcome.written;
    }
    if (events.pairDone) events.pairDone(report);
  }
  return outcome;
}

QString CheckedFailureMessage(const CheckedOutcome& outcome, std::span<const Pair> pairs) {
  if (outcome.failure == CheckedFailure::None) return {};
  if (outcome.failure == CheckedFailure::Stopped) return StoppedMessage();
  // None and Stopped have to be dealt with before this, because they leave failedPair at -1, which
  // is no index.
  const Pair& pair = pairs[static_cast<std::size_t>(outcome.failedPair)];
  switch (outcome.failure) {
    case CheckedFailure::Read:
      return QStringLiteral("read %1 of %2 registers, then: reading register %3: %4")
          .arg(outcome.read)
          .arg(pairs.size())
          .arg(pair.registerNumber)
          .arg(AccessFailureText(outcome.access, std::nullopt));
    case CheckedFailure::ReadBack:
      return QStringLiteral("wrote %1 to register %2, then: reading it back: %3")
          .arg(pair.value)
          .arg(pair.registerNumber)
          .arg(AccessFailureText(outcome.access, std::nullopt));
    case CheckedFailure::Write:
      // Only a refusal names the value that was turned down; any other failed write is told as a
      // link failure with the register line as read.
      if (outcome.access.Refused())
        return QStringLiteral("register %1: %2")
            .arg(pair.registerNumber)
            .arg(RefusalText(outcome.access.refusal, pair.value));
      // Told without the dialog's button: whoever reads these runs the batch again to reconnect.
      return LinkFailureMessage(outcome.access, pair.registerLine, ConnectHint::Left);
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
