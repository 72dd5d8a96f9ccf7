#include "batch/BatchRun.h"

#include "batch/RegisterAccess.h"
#include "platform/UiWait.h"

namespace batch {

BatchOutcome RunBatch(const std::vector<Pair>& pairs, PcsLink& link, const BatchEvents& events) {
  BatchOutcome outcome;
  for (const Pair& pair : pairs) {
    if (events.stopRequested && events.stopRequested()) {
      outcome.complete = false;
      outcome.stopped = true;
      outcome.registerLine.clear();
      return outcome;
    }
    outcome.registerLine = pair.registerLine;
    outcome.registerNumber = pair.registerNumber;
    outcome.value = pair.value;
    if (events.pairRead) events.pairRead(++outcome.pairsRead);
    const Access access = WriteRegister(link, pair.registerNumber, pair.value);
    outcome.exchange = access.exchange;
    outcome.verdict = access.verdict;
    if (access.Confirmed()) {
      if (events.pairConfirmed) events.pairConfirmed(++outcome.pairsConfirmed);
      ui::WaitAlive(ui::WaitClock::now() + kPause);
      continue;
    }
    outcome.complete = false;
    outcome.refusal = access.refusal;
    return outcome;
  }
  outcome.registerLine.clear();
  return outcome;
}

QString OutcomeMessage(const BatchOutcome& outcome) {
  if (outcome.complete) return SettingCompleteMessage();
  if (outcome.stopped) return StoppedMessage();
  return WriteFailureMessage({outcome.exchange, outcome.verdict, 0, outcome.refusal}, outcome.registerLine);
}

QString BatchEvent(const QString& pcs, const BatchOutcome& outcome, int pairsInFile) {
  return BatchEvent(pcs, outcome.pairsConfirmed, pairsInFile,
                    outcome.complete ? QStringLiteral("complete") : OutcomeMessage(outcome));
}

QString BatchEvent(const QString& pcs, int pairsWritten, int pairsInFile, const QString& outcome) {
  return QStringLiteral("batch on PCS %1: %2 of %3 pairs written, %4")
      .arg(pcs, QString::number(pairsWritten), QString::number(pairsInFile), outcome);
}

}  // namespace batch
