#pragma once
// The batch's register writes as pure functions: reading a number from a line of the batch
// parameter file, the Modbus TCP write-single-register request, gathering and judging the
// reply, and the texts that the batch shows. No sockets and no windows here.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace batch {

// The white space that atoi skips before a number (the C locale's isspace).
constexpr bool IsAtoiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A line read as a decimal integer by the rules of atoi: leading white space (space, tab,
// LF, VT, FF, CR) is skipped, then an optional sign and decimal digits are read, and reading
// stops at the first other character. No number gives 0; a number beyond the signed 32-bit
// range gives the nearest end of that range.
std::int32_t ParseAtoi(std::string_view line);
std::int32_t ParseAtoi(const QString& line);

// The 12-byte request: MBAP header 00 00 | 00 00 | 00 06 | unit, function 06, then the low
// 16 bits of the register number and of the value, big-endian. The dialog's unit is 01; a
// PCS behind a gateway is addressed by another.
constexpr std::size_t kRequestSize = 12;
constexpr std::uint8_t kUnitIdentifier = 0x01;
using Request = std::array<std::uint8_t, kRequestSize>;
Request EncodeWriteRegister(std::int32_t registerNumber, std::int32_t value, std::uint8_t unit = kUnitIdentifier);
// The same frame for another function, with `word` (its low 16 bits) in bytes 10-11, `unit`
// in byte 6 and `transaction` in bytes 0-1.
Request EncodeRequest(std::uint8_t function, std::int32_t registerNumber, std::int32_t word,
                      std::uint8_t unit = kUnitIdentifier, std::uint16_t transaction = 0);

// A reply is judged as soon as it holds kReplySize bytes, the size of the echo, or
// kExceptionReplySize bytes when byte 7 holds a function code with its high bit set (an
// exception reply). The length field of its header (bytes 4-5) is never consulted for that:
// a PCS that fills it wrongly still answers.
constexpr std::size_t kReplySize = 12;
constexpr std::size_t kExceptionReplySize = 9;
constexpr std::size_t kFunctionCodeOffset = 7;
constexpr std::uint8_t kExceptionFlag = 0x80;  // in the function code of an exception reply

// How many more bytes `received` needs before it can be judged; 0 when it can.
std::size_t ReplyBytesMissing(std::span<const std::uint8_t> received);
// The same for a reply whose plain (not exception) form has `replySize` bytes.
std::size_t ReplyBytesMissing(std::span<const std::uint8_t> received, std::size_t replySize);
// True when `reply` is exactly such a reply or an exception reply: no byte missing, none more.
bool IsWholeReply(std::span<const std::uint8_t> reply, std::size_t replySize);

// For bytes that stopped short of a reply that can be judged: true when they are a whole
// frame by their own length field, too short to carry a value (an invalid reply rather than
// a reply that was cut short).
bool IsShortFrame(std::span<const std::uint8_t> received);

// The judgement of a reply against the value line's whole number.
enum class Verdict {
  Confirmed,        // bytes 10-11, unsigned big-endian, equal the value
  NotInRemoteMode,  // failure code 0xF0
  WrongRegister,    // failure code 0x02
  ExceedingRange,   // failure code 0x03
  SettingFailed,    // any other failure code
  Invalid,          // not a reply that can confirm or refuse the write
};
// The refusal that a failure code stands for (never Confirmed or Invalid).
Verdict VerdictOfCode(std::uint8_t code);

// An exception reply takes its failure code from byte 8 and never confirms. Any other reply
// confirms when bytes 10-11 equal the value, and otherwise its failure code is byte 2. Bytes
// that ReplyBytesMissing does not call complete, or more than it asks for, are Invalid.
Verdict JudgeReply(std::span<const std::uint8_t> reply, std::int32_t value);

// The code with which a reply that JudgeReply found refusing refused the write: an exception
// reply's exception code (byte 8), otherwise the failure code (byte 2).
struct RefusalCode {
  bool exception = false;
  std::uint8_t code = 0;
};
RefusalCode RefusalCodeOf(std::span<const std::uint8_t> reply);

// A refusal in words, for reads and writes alike: "the PCS refused it (illegal data
// address)" for a read, "the PCS refused 70000 (illegal data value)" for a write of `value`.
// The cause is "not in remote mode" for 0xF0, a standard Modbus exception's name (a failure
// code 2 or 3 in byte 2 means the same as that exception), or the code itself.
QString RefusalText(const RefusalCode& refusal, std::optional<std::int32_t> value);

// The message of a verdict other than Confirmed (empty for Confirmed). `registerLine` is the
// register line's text as read, without its line end.
QString VerdictMessage(Verdict verdict, const QString& registerLine);

// The other messages of a batch. The first three close the link; the dialog's tell the person
// to press Connect again, those of a face without that button end at the closed connection.
enum class ConnectHint { Shown, Left };
QString NoReplyMessage(const QString& registerLine,  // "No reply from PCS (register 4101). ..."
                       ConnectHint hint = ConnectHint::Shown);
QString ConnectionLostMessage(const QString& registerLine,  // "Connection to PCS lost (register 4101). ..."
                              ConnectHint hint = ConnectHint::Shown);
QString InvalidReplyMessage(const QString& registerLine,  // "Invalid reply from PCS (register 4101). ..."
                            ConnectHint hint = ConnectHint::Shown);
QString SettingCompleteMessage();  // "Parameter setting complete"
QString NoDatabaseMessage();       // "No database added"
QString NotConnectedMessage();     // "Not connected to PCS: press Connect first."
QString StoppedMessage();          // "Stopped before the next pair"

// A register line as messages show it: cut to kShownRegisterLength characters followed by
// "…" when it is longer.
constexpr qsizetype kShownRegisterLength = 32;
QString ShownRegister(const QString& registerLine);

}  // namespace batch
