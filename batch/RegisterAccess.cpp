#include "batch/RegisterAccess.h"

#include "batch/ReadProtocol.h"

#include <vector>

namespace batch {

namespace {

Access Finish(PcsLink& link, Exchange exchange, Verdict verdict, const std::vector<std::uint8_t>& reply,
              std::uint16_t value = 0) {
  Access access{exchange, exchange == Exchange::Reply ? verdict : Verdict::Invalid, value, {}};
  if (access.Refused()) access.refusal = RefusalCodeOf(reply);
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
  const Exchange exchange =
      SendAndGather(link.Handle(), EncodeWriteRegister(registerNumber, value, link.Unit()), reply);
  return Finish(link, exchange, exchange == Exchange::Reply ? JudgeReply(reply, value) : Verdict::Invalid, reply);
}

Access ReadRegister(PcsLink& link, std::int32_t registerNumber) {
  std::vector<std::uint8_t> reply;
  const Exchange exchange = SendAndGather(link.Handle(), EncodeReadRegister(registerNumber, link.Unit()), reply);
  const ReadVerdict read = exchange == Exchange::Reply ? JudgeReadReply(reply) : ReadVerdict{};
  return Finish(link, exchange, read.verdict, reply, read.value);
}

QString WriteFailureMessage(const Access& access, const QString& registerLine) {
  const QString failure = LinkFailureMessage(access, registerLine, ConnectHint::Shown);
  return failure.isEmpty() ? VerdictMessage(access.verdict, registerLine) : failure;
}

QString ReadFailureMessage(const Access& access, const QString& registerLine) {
  const QString failure = LinkFailureMessage(access, registerLine, ConnectHint::Shown);
  return failure.isEmpty() ? ReadRefusedMessage(access.verdict, registerLine) : failure;
}

}  // namespace batch
