/*
 * Takes the pairs in order through encoding, exchange and judgement, and leaves at the first one
 * that is not confirmed. The outcome is filled in as the loop goes, so on a failure it already
 * describes the pair at hand. OutcomeMessage and BatchEvent turn it into text afterwards and need
 * nothing from the link.
 */
#include "batch/BatchRun.h"

#include "platform/UiWait.h"

#include <vector>

namespace batch {

BatchOutcome RunBatch(const std::vector<Pair>& pairs, PcsLink& link, const BatchEvents& events) {
  BatchOutcome outcome;
  std::vector<std::uint8_t> reply;
  for (const Pair& pair : pairs) {
    // Asked only between pairs, so a request that was sent always has its exchange finished first.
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
    const std::int32_t value = pair.value;
    const Request request = EncodeWriteRegister(pair.registerNumber, value);

    outcome.exchange = SendAndGather(link.Handle(), request, reply);
    outcome.verdict = outcome.exchange == Exchange::Reply ? JudgeReply(reply, value) : Verdict::Invalid;
    if (outcome.exchange == Exchange::Reply && outcome.verdict == Verdict::Confirmed) {
      if (events.pairConfirmed) events.pairConfirmed(++outcome.pairsConfirmed);
      // The pause is counted from after the callback's return, and it follows the last pair as
      // well.
      ui::WaitAlive(ui::WaitClock::now() + kPause);
      continue;
    }
    outcome.complete = false;
    // A clear refusal leaves the link open, since request and reply still match.
    if (outcome.exchange == Exchange::Reply && outcome.verdict != Verdict::Invalid)
      outcome.refusal = RefusalCodeOf(reply);
    // Without a reply that could be judged, the exchanges are out of step.
    if (outcome.exchange != Exchange::Reply || outcome.verdict == Verdict::Invalid) link.Close();
    return outcome;
  }
  // Also reached with no pairs at all, which counts as complete.
  outcome.registerLine.clear();
  return outcome;
}

QString OutcomeMessage(const BatchOutcome& outcome) {
  if (outcome.complete) return SettingCompleteMessage();
  // Has to come before the switch: a batch stopped after a confirmed pair still holds Reply and
  // Confirmed, which would give an empty message.
  if (outcome.stopped) return StoppedMessage();
  switch (outcome.exchange) {
    case Exchange::NoReply: return NoReplyMessage(outcome.registerLine);
    case Exchange::Lost: return ConnectionLostMessage(outcome.registerLine);
    case Exchange::Invalid: return InvalidReplyMessage(outcome.registerLine);
    case Exchange::Reply: break;
  }
  return VerdictMessage(outcome.verdict, outcome.registerLine);
}

QString BatchEvent(const QString& pcs, const BatchOutcome& outcome, int pairsInFile) {
  return BatchEvent(pcs, outcome.pairsConfirmed, pairsInFile,
                    outcome.complete ? QStringLiteral("complete") : OutcomeMessage(outcome));
}

QString BatchEvent(const QString& pcs, int pairsWritten, int pairsInFile, const QString& outcome) {
  // One arg call with all the texts fills the places in a single pass, so a "%1" inside a register
  // line quoted in the outcome is not taken for a place.
  return QStringLiteral("batch on PCS %1: %2 of %3 pairs written, %4")
      .arg(pcs, QString::number(pairsWritten), QString::number(pairsInFile), outcome);
}

}  // namespace batch
