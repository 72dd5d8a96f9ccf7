/*
 * Builds 12-byte Modbus TCP requests and decides what the bytes that come back mean. A caller
 * encodes a register and value, asks ReplyBytesMissing after each receive how much more to read,
 * and hands the gathered bytes to JudgeReply; RefusalCodeOf then picks the code out of a refusing
 * reply for RefusalText. The high bit of the function code decides throughout how long a reply is
 * and which byte holds its failure code. Nothing is kept between calls.
 */
#include "batch/BatchProtocol.h"

#include <iterator>
#include <limits>

namespace batch {

namespace {

constexpr std::uint8_t kWriteSingleRegister = 0x06;
constexpr std::size_t kHeaderLengthEnd = 6;  // the length field counts the bytes behind byte 5

// Looked up the same way whether the code came from byte 8 of an exception reply or byte 2 of a
// plain one.
constexpr std::uint8_t kCodeNotInRemoteMode = 0xF0;
constexpr std::uint8_t kCodeWrongRegister = 0x02;
constexpr std::uint8_t kCodeExceedingRange = 0x03;

}  // namespace

Verdict VerdictOfCode(std::uint8_t code) {
  switch (code) {
    case kCodeNotInRemoteMode: return Verdict::NotInRemoteMode;
    case kCodeWrongRegister: return Verdict::WrongRegister;
    case kCodeExceedingRange: return Verdict::ExceedingRange;
    default: return Verdict::SettingFailed;
  }
}

std::int32_t ParseAtoi(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsAtoiSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  // Accumulated as a magnitude that stops growing once it is beyond either end of the range.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  // Capping after each digit keeps the next step far inside 64 bits however many digits follow.
  // "2147483648" ends at the cap of 2^31, which gives 2147483647 without a sign and -2147483648
  // behind a minus.
  std::int64_t magnitude = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (line[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);  // -2^31 at the most
  return magnitude >= kLimit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

std::int32_t ParseAtoi(const QString& line) {
  // The named array keeps the bytes alive while the view is parsed. A character outside ASCII
  // becomes bytes that are neither space, sign nor digit, so parsing stops there.
  const QByteArray bytes = line.toUtf8();
  return ParseAtoi(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

Request EncodeRequest(std::uint8_t function, std::int32_t registerNumber, std::int32_t word, std::uint8_t unit,
                      std::uint16_t transaction) {
  // Going through the unsigned type makes the cut to 16 bits the same for negative numbers: -1
  // becomes FF FF, 4101 becomes 10 05, and 70000 goes out as 4464.
  const auto reg = static_cast<std::uint16_t>(static_cast<std::uint32_t>(registerNumber) & 0xFFFFu);
  const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(word) & 0xFFFFu);
  // The length 00 06 counts the six bytes from the unit to the end, so it holds only while the
  // frame keeps this size.
  return Request{static_cast<std::uint8_t>(transaction >> 8),
                 static_cast<std::uint8_t>(transaction & 0xFF),
                 0x00,
                 0x00,
                 0x00,
                 0x06,
                 unit,
                 function,
                 static_cast<std::uint8_t>(reg >> 8),
                 static_cast<std::uint8_t>(reg & 0xFF),
                 static_cast<std::uint8_t>(low >> 8),
                 static_cast<std::uint8_t>(low & 0xFF)};
}

Request EncodeWriteRegister(std::int32_t registerNumber, std::int32_t value, std::uint8_t unit) {
  return EncodeRequest(kWriteSingleRegister, registerNumber, value, unit);
}

std::size_t ReplyBytesMissing(std::span<const std::uint8_t> received, std::size_t replySize) {
  // Until the function code is in, only the bytes that every reply has are asked for.
  if (received.size() <= kFunctionCodeOffset) return kExceptionReplySize - received.size();
  // A plain 12-byte reply is asked for in two steps: 9 bytes at first, then 3 more once byte 7
  // shows no exception. An exception reply is complete after the first step, and asking for 12 at
  // once would leave the caller waiting for bytes that never come.
  const std::size_t size = (received[kFunctionCodeOffset] & kExceptionFlag) ? kExceptionReplySize : replySize;
  return received.size() < size ? size - received.size() : 0;
}

bool IsWholeReply(std::span<const std::uint8_t> reply, std::size_t replySize) {
  // The size test comes first because the function code can only be read when byte 7 is there.
  return reply.size() > kFunctionCodeOffset &&
         reply.size() == ((reply[kFunctionCodeOffset] & kExceptionFlag) ? kExceptionReplySize : replySize);
}

std::size_t ReplyBytesMissing(std::span<const std::uint8_t> received) {
  return ReplyBytesMissing(received, kReplySize);
}

bool IsShortFrame(std::span<const std::uint8_t> received) {
  if (received.size() < kHeaderLengthEnd) return false;
  // Nine bytes with a length field of 00 03 and a plain function code are such a frame: 6 + 3 is
  // 9, yet the echo would need 12. With fewer than six bytes there is no length to go by.
  const std::size_t length = (std::size_t{received[4]} << 8) | received[5];
  return kHeaderLengthEnd + length <= received.size();
}

Verdict JudgeReply(std::span<const std::uint8_t> reply, std::int32_t value) {
  if (!IsWholeReply(reply, kReplySize)) return Verdict::Invalid;
  // This must precede the echo test, as an exception reply ends at byte 8 and has no bytes 10 and
  // 11.
  if (reply[kFunctionCodeOffset] & kExceptionFlag) return VerdictOfCode(reply[8]);
  // The echo lies between 0 and 65535 and is compared with the whole value, not with the 16 bits
  // that were sent. A write of 70000 echoed as 4464 is therefore not confirmed, and byte 2 decides
  // the verdict.
  const std::int32_t echoed = (std::int32_t{reply[10]} << 8) | reply[11];
  if (echoed == value) return Verdict::Confirmed;
  return VerdictOfCode(reply[2]);
}

RefusalCode RefusalCodeOf(std::span<const std::uint8_t> reply) {
  // Both codes need at least nine bytes to be told apart and read; anything shorter gives the
  // default, code 0 without an exception.
  if (reply.size() <= 8) return {};
  if (reply[kFunctionCodeOffset] & kExceptionFlag) return {true, reply[8]};
  return {false, reply[2]};
}

namespace {

QString RefusalCause(const RefusalCode& refusal) {
  if (refusal.code == kCodeNotInRemoteMode) return QStringLiteral("not in remote mode");
  // Indexed by the code itself, so the order matters and the null entries hold the places of codes
  // without a name here.
  static constexpr const char* kExceptions[] = {nullptr,
                                                "illegal function",
                                                "illegal data address",
                                                "illegal data value",
                                                "server device failure",
                                                "acknowledge",
                                                "server device busy",
                                                nullptr,
                                                "memory parity error",
                                                nullptr,
                                                "gateway path unavailable",
                                                "gateway target device failed to respond"};
  // An exception code may use the whole table, a failure code from byte 2 only entries 2 and 3.
  // Code 4 thus reads "server device failure" as an exception but "failure code 0x04" otherwise.
  const bool named = refusal.exception ? refusal.code < std::size(kExceptions)
                                       : refusal.code == kCodeWrongRegister || refusal.code == kCodeExceedingRange;
  // `named` has already bounded the index, so it has to be tested before the table is read.
  if (named && kExceptions[refusal.code]) return QLatin1String(kExceptions[refusal.code]);
  return QStringLiteral("%1 code 0x%2")
      .arg(refusal.exception ? QStringLiteral("exception") : QStringLiteral("failure"))
      .arg(uint{refusal.code}, 2, 16, QLatin1Char('0'));
}

}  // namespace

QString RefusalText(const RefusalCode& refusal, std::optional<std::int32_t> value) {
  return QStringLiteral("the PCS refused %1 (%2)")
      .arg(value ? QString::number(*value) : QStringLiteral("it"), RefusalCause(refusal));
}

QString VerdictMessage(Verdict verdict, const QString& registerLine) {
  switch (verdict) {
    case Verdict::Confirmed: return {};
    case Verdict::NotInRemoteMode: return QStringLiteral("PCS is not in remote mode");
    case Verdict::WrongRegister: return ShownRegister(registerLine) + QStringLiteral("Wrong register");
    case Verdict::ExceedingRange: return ShownRegister(registerLine) + QStringLiteral("Exeeding data range");
    case Verdict::SettingFailed: return QStringLiteral("Parameter setting failed");
    case Verdict::Invalid: return InvalidReplyMessage(registerLine);
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

namespace {

// Each of these failures has left the exchanges out of step, so the link was closed.
QString LinkClosedMessage(const char* what, const QString& registerLine, ConnectHint hint) {
  return QStringLiteral("%1 (register %2). The connection to the PCS has been closed%3")
      .arg(QLatin1String(what), ShownRegister(registerLine),
           hint == ConnectHint::Shown ? QStringLiteral(": press Connect before the next batch.") : QStringLiteral("."));
}

}  // namespace

QString NoReplyMessage(const QString& registerLine, ConnectHint hint) {
  return LinkClosedMessage("No reply from PCS", registerLine, hint);
}

QString ConnectionLostMessage(const QString& registerLine, ConnectHint hint) {
  return LinkClosedMessage("Connection to PCS lost", registerLine, hint);
}

QString InvalidReplyMessage(const QString& registerLine, ConnectHint hint) {
  return LinkClosedMessage("Invalid reply from PCS", registerLine, hint);
}

QString ShownRegister(const QString& registerLine) {
  if (registerLine.size() <= kShownRegisterLength) return registerLine;
  qsizetype cut = kShownRegisterLength;
  // The length counts UTF-16 units, so a pair that starts at the 32nd unit is dropped whole and 31
  // units remain before the ellipsis.
  if (registerLine.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
  return registerLine.left(cut) + QChar(0x2026);
}

QString SettingCompleteMessage() { return QStringLiteral("Parameter setting complete"); }

QString NoDatabaseMessage() { return QStringLiteral("No database added"); }

QString NotConnectedMessage() { return QStringLiteral("Not connected to PCS: press Connect first."); }

QString StoppedMessage() { return QStringLiteral("Stopped before the next pair"); }

}  // namespace batch
