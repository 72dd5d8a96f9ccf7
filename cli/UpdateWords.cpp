/*
 * Puts the outcome of an update run into words, either sentences for people or fixed words for
 * programs. The functions keep no state and print nothing: they build strings from the values
 * passed in and leave the output to the caller.
 */
#include "UpdateWords.h"

#include "ExitCode.h"

namespace cli {

QString UnlockFailure(unlock::SendResult result) {
  switch (result) {
    case unlock::SendResult::NoLocalName: return QStringLiteral("cannot find this PC's host name");
    case unlock::SendResult::NoLocalAddress: return QStringLiteral("cannot find this PC's address");
    case unlock::SendResult::SendFailed: return QStringLiteral("the unlock message could not be sent");
    case unlock::SendResult::Sent: break;
  }
  return QString();
}

// The exit code is looked at before the result: after a failed connection or a stop, even Sent
// gives connect_failed or stopped.
QString UnlockWord(int code, unlock::SendResult result) {
  if (code == kConnectFailed) return QStringLiteral("connect_failed");
  if (code == kInterrupted) return QStringLiteral("stopped");
  switch (result) {
    case unlock::SendResult::NoLocalName: return QStringLiteral("no_local_name");
    case unlock::SendResult::NoLocalAddress: return QStringLiteral("no_local_address");
    case unlock::SendResult::SendFailed: return QStringLiteral("send_failed");
    case unlock::SendResult::Sent: break;
  }
  return QStringLiteral("sent");
}

QStringList TooFewTargetsHints(const QString& serverIp, bool given) {
  // Each form ends in its own verb, so that hint 3 reads on as one sentence, "... is not this PC's
  // address".
  const QString where = given
                            ? QStringLiteral("--server-ip %1 is").arg(serverIp)
                            : QStringLiteral("%1 (the address found; give another with --server-ip) is").arg(serverIp);
  return {
      QStringLiteral("likely causes, most likely first:"),
      QStringLiteral("1. KELVANE_UNLOCK_PASSWORD is not the password of the PCS (a PCS does not answer a wrong one)"),
      QStringLiteral("2. TCP port 6000 of this PC cannot be reached from the PCS's network (a firewall)"),
      QStringLiteral("3. %1 not this PC's address on the PCS's network").arg(where)};
}

QStringList InterruptedLines(const std::vector<TargetEnd>& targets, int joins) {
  // An empty list stands for a run stopped before any transfer; only this case uses the number of
  // joins.
  if (targets.empty())
    return {QStringLiteral("Interrupted before the transfer: no target was updated (%1 joined). "
                           "Run the update again.")
                .arg(joins)};
  QStringList updated, notUpdated;
  // Each address goes into exactly one of the two lists, in the order of the targets.
  for (const TargetEnd& t : targets) (t.complete ? updated : notUpdated) << t.address;
  QStringList lines;
  if (!updated.isEmpty())
    lines << QStringLiteral("Updated (the whole image acknowledged): %1.").arg(updated.join(", "));
  // With A complete and B not, the lines name A as updated, then B as not updated, to be run again
  // for "it"; two such targets give "them".
  if (notUpdated.isEmpty())
    lines << QStringLiteral("Interrupted: every target had the whole image already; nothing is left to do.");
  else
    lines << QStringLiteral("Interrupted: not updated: %1. Run the update again for %2.")
                 .arg(notUpdated.join(", "), notUpdated.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
  return lines;
}

}  // namespace cli
