#pragma once
// kelvane-cli update's own words for people: why an unlock failed, the outcome words of the
// JSON stream, and the closing lines that say what to do next.

#include "update/UnlockMessage.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace cli {

// Why the unlock message could not go out; empty when it went.
QString UnlockFailure(unlock::SendResult result);
// The fixed word of an unlock message's outcome.
QString UnlockWord(int code, unlock::SendResult result);

// The likely causes, most likely first, of targets that did not join after their unlock
// messages went out; `serverIp` is the address the targets were sent to, `given` whether it
// came from --server-ip.
QStringList TooFewTargetsHints(const QString& serverIp, bool given);

// A target for the closing lines of an interrupted update.
struct TargetEnd {
  QString address;
  bool complete = false;
};
// What an interrupted update did and what is left to do: which targets were not updated, and
// that the update must be run again for them.
QStringList InterruptedLines(const std::vector<TargetEnd>& targets, int joins);

}  // namespace cli
