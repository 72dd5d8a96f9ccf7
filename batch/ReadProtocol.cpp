/*
 * Builds the request that reads one register, sorts and sizes the frames that come back, and turns
 * a whole reply into a verdict. The gathering loop first asks whether a frame answers its request,
 * then how many bytes it still lacks; judging comes last. No state is kept between calls.
 */
#include "batch/ReadProtocol.h"

namespace batch {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 0x03;
constexpr std::uint8_t kValueByteCount = 2;

}  // namespace

Request EncodeReadRegister(std::int32_t registerNumber, std::uint16_t transaction, std::uint8_t unit) {
  return EncodeRequest(kReadHoldingRegisters, registerNumber, 1, unit, transaction);
}

std::size_t ReadReplyBytesMissing(std::span<const std::uint8_t> received) {
  return ReplyBytesMissing(received, kReadReplySize);
}

std::size_t ReplyBytesMissingFor(const Request& request, std::span<const std::uint8_t> received) {
  return request[kFunctionCodeOffset] == kReadHoldingRegisters ? ReadReplyBytesMissing(received)
                                                               : ReplyBytesMissing(received);
}

bool AnswersRequest(const Request& request, std::span<const std::uint8_t> received, std::uint16_t lastRead) {
  const bool sameId = received[0] == request[0] && received[1] == request[1];
  if (request[kFunctionCodeOffset] == kReadHoldingRegisters) return sameId;
  // The flag is masked out so that a late refusal of a read (0x83) counts as a read's reply too.
  const bool readReply = (received[kFunctionCodeOffset] & ~kExceptionFlag) == kReadHoldingRegisters;
  const auto id = static_cast<std::uint16_t>((received[0] << 8) | received[1]);
  // With lastRead 5, a read reply under id 3 does not answer a write, while one under id 6 does
  // and goes on to be judged.
  return !readReply || id == 0 || id > lastRead;
}

std::size_t OtherFrameBytesMissing(std::span<const std::uint8_t> received) {
  const bool readReply =
      received.size() > kFunctionCodeOffset && received[kFunctionCodeOffset] == kReadHoldingRegisters;
  return ReplyBytesMissing(received, readReply ? kReadReplySize : kReplySize);
}

ReadVerdict JudgeReadReply(std::span<const std::uint8_t> reply) {
  if (!IsWholeReply(reply, kReadReplySize)) return {};
  const std::uint8_t function = reply[kFunctionCodeOffset];
  // Tested before the byte count, because byte 8 of an exception reply is its failure code.
  if (function & kExceptionFlag) return {VerdictOfCode(reply[8]), 0};
  if (function != kReadHoldingRegisters || reply[8] != kValueByteCount) return {};
  if (reply[2] != 0) return {VerdictOfCode(reply[2]), 0};
  // Bytes 01 F4 give 256 + 244 = 500.
  return {Verdict::Confirmed, static_cast<std::uint16_t>((reply[9] << 8) | reply[10])};
}

QString NotKeptMessage(const QString& registerLine, std::uint16_t held, std::int32_t written) {
  return QStringLiteral("%1 holds %2 after writing %3").arg(ShownRegister(registerLine)).arg(held).arg(written);
}

}  // namespace batch
