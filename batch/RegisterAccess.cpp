/*
 * Runs one register write or read over the link and records its outcome in an Access, from which
 * the message functions make their text. Both directions encode a request, pass it through
 * SendAndGather, judge the reply if one came, and end in Finish, which may close the link. After
 * such a close the link needs a new socket before the next access.
 */
#include "batch/RegisterAccess.h"

#include "batch/ReadProtocol.h"

#include <vector>

namespace batch {

namespace {

Access Finish(PcsLink& link, Exchange exchange, Verdict verdict, const std::vector<std::uint8_t>& reply,
              std::uint16_t value = 0) {
  Access access{exchange, exchange == Exchange::Reply ? verdict : Verdict::Invalid, value, {}};
  if (access.Refused()) access.refusal = RefusalCodeOf(reply);
  // A refusal is a whole reply that leaves the link in step, so it stays open for the next
  // request.
  if (access.exchange != Exchange::Reply || access.verdict == Verdict::Invalid) link.Close();
  return access;
}

}  // namespace

QString LinkFailureMessage(const Access& access, const QString& registerLine, ConnectHint hint) {
  switch (access.exchange) {
    case Exchange::NoReply: return NoReplyMessage(registerLine, hint);
    case Exchange::Lost: return ConnectionLostMessage(registerLine, hint);
    case Exchange::Invalid: return InvalidReplyMessage(registerLine, hint);
    case Exchange::Reply: break;
  }
  return access.verdict == Verdict::Invalid ? InvalidReplyMessage(registerLine, hint) : QString();
}

Access WriteRegister(PcsLink& link, std::int32_t registerNumber, std::int32_t value) {
  std::vector<std::uint8_t> reply;
  const Exchange exchange = SendAndGather(link.Handle(), EncodeWriteRegister(registerNumber, value, link.Unit()), reply,
                                          link.LastReadTransaction());
  // The reply is judged only after Exchange::Reply, since SendAndGather leaves it empty otherwise.
  return Finish(link, exchange, exchange == Exchange::Reply ? JudgeReply(reply, value) : Verdict::Invalid, reply);
}

Access ReadRegister(PcsLink& link, std::int32_t registerNumber) {
  std::vector<std::uint8_t> reply;
  // The id is drawn before the send and also passed as lastRead, so a later write can recognise
  // this read's reply if it comes late.
  const std::uint16_t transaction = link.NextReadTransaction();
  const Exchange exchange =
      SendAndGather(link.Handle(), EncodeReadRegister(registerNumber, transaction, link.Unit()), reply, transaction);
  const ReadVerdict read = exchange == Exchange::Reply ? JudgeReadReply(reply) : ReadVerdict{};
  return Finish(link, exchange, read.verdict, reply, read.value);
}

QString WriteFailureMessage(const Access& access, const QString& registerLine) {
  const QString failure = LinkFailureMessage(access, registerLine, ConnectHint::Shown);
  // An empty text means that the reply could be judged, so the verdict supplies the message.
  return failure.isEmpty() ? VerdictMessage(access.verdict, registerLine) : failure;
}

QString AccessFailureText(const Access& access, std::optional<std::int32_t> value) {
  switch (access.exchange) {
    case Exchange::NoReply:
      return QStringLiteral("no reply within %1 s")
          .arg(std::chrono::duration_cast<std::chrono::seconds>(kReplyWait).count());
    case Exchange::Lost: return QStringLiteral("the connection was lost");
    case Exchange::Invalid: return QStringLiteral("an invalid reply");
    case Exchange::Reply: break;
  }
  return access.Refused() ? RefusalText(access.refusal, value) : QStringLiteral("an invalid reply");
}

}  // namespace batch
