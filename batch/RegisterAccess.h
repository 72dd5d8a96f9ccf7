#pragma once
// One register written or read over the PCS link, with what came of it. When the exchange
// leaves the link out of step (no reply that could be judged), the link is closed, so that a
// late answer is never taken for the reply to a later request.

#include "batch/BatchProtocol.h"
#include "batch/Exchange.h"
#include "batch/PcsLink.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace batch {

struct Access {
  Exchange exchange = Exchange::Reply;
  Verdict verdict = Verdict::Confirmed;  // when a reply came; Invalid otherwise
  std::uint16_t value = 0;               // of a confirmed read
  RefusalCode refusal;                   // of a reply that refused the request

  bool Confirmed() const { return exchange == Exchange::Reply && verdict == Verdict::Confirmed; }
  // A reply that refused the request (rather than none, or one that could not be judged).
  bool Refused() const {
    return exchange == Exchange::Reply && verdict != Verdict::Confirmed && verdict != Verdict::Invalid;
  }
};

// Writes `value` into register `registerNumber` (the low 16 bits of each) and judges the echo.
Access WriteRegister(PcsLink& link, std::int32_t registerNumber, std::int32_t value);
// Reads register `registerNumber` (its low 16 bits).
Access ReadRegister(PcsLink& link, std::int32_t registerNumber);

// The message of an access that left the link closed (no reply, a lost link, a reply that
// could not be judged); empty for any other.
QString LinkFailureMessage(const Access& access, const QString& registerLine, ConnectHint hint);

// The message of a write that was not confirmed: the batch's messages for no reply, a lost
// link and an invalid reply, and the dialog's for a refusal.
QString WriteFailureMessage(const Access& access, const QString& registerLine);
// An access that was not confirmed, in kelvane-cli's words: RefusalText (of `value`, for a
// write), "no reply within 2 s", "the connection was lost" or "an invalid reply".
QString AccessFailureText(const Access& access, std::optional<std::int32_t> value);

}  // namespace batch
