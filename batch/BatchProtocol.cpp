#include "batch/BatchProtocol.h"

#include <limits>

namespace batch {

namespace {

constexpr std::uint8_t kUnitIdentifier = 0x01;
constexpr std::uint8_t kWriteSingleRegister = 0x06;
constexpr std::uint8_t kWriteSingleRegisterException = 0x86;
constexpr std::size_t kExceptionReplySize = 9;

constexpr std::uint8_t kCodeNotInRemoteMode = 0xF0;
constexpr std::uint8_t kCodeWrongRegister = 0x02;
constexpr std::uint8_t kCodeExceedingRange = 0x03;

bool IsAtoiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

Verdict VerdictOfCode(std::uint8_t code) {
  switch (code) {
    case kCodeNotInRemoteMode: return Verdict::NotInRemoteMode;
    case kCodeWrongRegister: return Verdict::WrongRegister;
    case kCodeExceedingRange: return Verdict::ExceedingRange;
    default: return Verdict::SettingFailed;
  }
}

}  // namespace

std::int32_t ParseAtoi(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsAtoiSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  // Accumulated as a magnitude that stops growing once it is beyond either end of the range.
  constexpr std::int64_t kLimit = std::int64_t {std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (line[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);  // -2^31 at the most
  return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

std::int32_t ParseAtoi(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  return ParseAtoi(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

Request EncodeWriteRegister(std::int32_t registerNumber, std::int32_t value) {
  const auto reg = static_cast<std::uint16_t>(static_cast<std::uint32_t>(registerNumber) & 0xFFFFu);
  const auto val = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
  return Request {0x00, 0x00, 0x00, 0x00, 0x00, 0x06, kUnitIdentifier, kWriteSingleRegister,
                  static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF),
                  static_cast<std::uint8_t>(val >> 8), static_cast<std::uint8_t>(val & 0xFF)};
}

ReplyProgress GatherReply(std::span<const std::uint8_t> received) {
  constexpr std::size_t kMinFrame = 6 + 2;
  if (received.size() < 6) return {ReplyProgress::State::NeedMore, kMinFrame - received.size()};
  const std::size_t length = (std::size_t {received[4]} << 8) | received[5];
  if (length < 2 || length > 254) return {ReplyProgress::State::Invalid, 0};
  const std::size_t frame = 6 + length;
  if (received.size() < frame) return {ReplyProgress::State::NeedMore, frame - received.size()};
  return {ReplyProgress::State::Complete, frame};
}

Verdict JudgeReply(std::span<const std::uint8_t> frame, std::int32_t value) {
  const ReplyProgress progress = GatherReply(frame);
  if (progress.state != ReplyProgress::State::Complete || progress.bytes != frame.size()) return Verdict::Invalid;
  if (frame[7] == kWriteSingleRegisterException) {
    if (frame.size() < kExceptionReplySize) return Verdict::Invalid;
    return VerdictOfCode(frame[8]);
  }
  if (frame.size() < kRequestSize) return Verdict::Invalid;
  const std::int32_t echoed = (std::int32_t {frame[10]} << 8) | frame[11];
  if (echoed == value) return Verdict::Confirmed;
  return VerdictOfCode(frame[2]);
}

QString VerdictMessage(Verdict verdict, const QString& registerLine) {
  switch (verdict) {
    case Verdict::Confirmed: return {};
    case Verdict::NotInRemoteMode: return QStringLiteral("PCS is not in remote mode");
    case Verdict::WrongRegister: return registerLine + QStringLiteral("Wrong register");
    case Verdict::ExceedingRange: return registerLine + QStringLiteral("Exeeding data range");
    case Verdict::SettingFailed: return QStringLiteral("Parameter setting failed");
    case Verdict::Invalid: return InvalidReplyMessage(registerLine);
  }
  return {};
}

QString NoReplyMessage(const QString& registerLine) {
  return QStringLiteral("No reply from PCS (register %1)").arg(registerLine);
}

QString ConnectionLostMessage(const QString& registerLine) {
  return QStringLiteral("Connection to PCS lost (register %1)").arg(registerLine);
}

QString InvalidReplyMessage(const QString& registerLine) {
  return QStringLiteral("Invalid reply from PCS (register %1)").arg(registerLine);
}

QString SettingCompleteMessage() { return QStringLiteral("Parameter setting complete"); }

QString NoDatabaseMessage() { return QStringLiteral("No database added"); }

QString NotConnectedMessage() { return QStringLiteral("Not connected to PCS: press Connect first."); }

}  // namespace batch
