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

// The message of an access that got no reply that could be judged; empty when one came.
QString LinkFailureMessage(const Access& access, const QString& registerLine) {
  switch (access.exchange) {
    case Exchange::NoReply: return NoReplyMessage(registerLine);
    case Exchange::Lost: return ConnectionLostMessage(registerLine);
    case Exchange::Invalid: return InvalidReplyMessage(registerLine);
    case Exchange::Reply: break;
  }
  return {};
}

}  // namespace

Access WriteRegister(PcsLink& link, std::int32_t registerNumber, std::int32_t value) {
  std::vector<std::uint8_t> reply;
  const Exchange exchange = SendAndGather(link.Handle(), EncodeWriteRegister(registerNumber, value), reply);
  return Finish(link, exchange, exchange == Exchange::Reply ? JudgeReply(reply, value) : Verdict::Invalid, reply);
}

Access ReadRegister(PcsLink& link, std::int32_t registerNumber) {
  std::vector<std::uint8_t> reply;
  const Exchange exchange = SendAndGather(link.Handle(), EncodeReadRegister(registerNumber), reply);
  const ReadVerdict read = exchange == Exchange::Reply ? JudgeReadReply(reply) : ReadVerdict{};
  return Finish(link, exchange, read.verdict, reply, read.value);
}

QString WriteFailureMessage(const Access& access, const QString& registerLine) {
  const QString failure = LinkFailureMessage(access, registerLine);
  return failure.isEmpty() ? VerdictMessage(access.verdict, registerLine) : failure;
}

QString ReadFailureMessage(const Access& access, const QString& registerLine) {
  const QString failure = LinkFailureMessage(access, registerLine);
  return failure.isEmpty() ? ReadRefusedMessage(access.verdict, registerLine) : failure;
}

}  // namespace batch
