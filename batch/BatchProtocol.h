#pragma once
// The batch's register writes as pure functions: reading a number from a line of the batch
// parameter file, the Modbus TCP write-single-register request, gathering and judging the
// reply, and the texts that the batch shows. No sockets and no windows here.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace batch {

// A line read as a decimal integer by the rules of atoi: leading white space (space, tab,
// LF, VT, FF, CR) is skipped, then an optional sign and decimal digits are read, and reading
// stops at the first other character. No number gives 0; a number beyond the signed 32-bit
// range gives the nearest end of that range.
std::int32_t ParseAtoi(std::string_view line);
std::int32_t ParseAtoi(const QString& line);

// The 12-byte request: MBAP header 00 00 | 00 00 | 00 06 | 01, function 06, then the low
// 16 bits of the register number and of the value, big-endian.
constexpr std::size_t kRequestSize = 12;
using Request = std::array<std::uint8_t, kRequestSize>;
Request EncodeWriteRegister(std::int32_t registerNumber, std::int32_t value);

// Gathering a reply frame: a 7-byte header whose bytes 4-5 hold the count of the bytes that
// follow byte 5 (unit identifier included), which must lie in 2..254.
constexpr std::size_t kHeaderSize = 7;
constexpr std::size_t kMaxReplySize = 6 + 254;

struct ReplyProgress {
  enum class State {
    NeedMore,  // `bytes` more bytes certainly belong to this frame (never more than it has)
    Complete,  // the frame is `bytes` long; anything received beyond it is not part of it
    Invalid,   // the length field is outside 2..254; `bytes` is 0
  };
  State state;
  std::size_t bytes;
};
ReplyProgress GatherReply(std::span<const std::uint8_t> received);

// The judgement of one complete reply frame against the value line's whole number.
enum class Verdict {
  Confirmed,          // bytes 10-11, unsigned big-endian, equal the value
  NotInRemoteMode,    // failure code 0xF0
  WrongRegister,      // failure code 0x02
  ExceedingRange,     // failure code 0x03
  SettingFailed,      // any other failure code
  Invalid,            // not a frame that can confirm or refuse the write
};
// A standard exception reply (function code 0x86, at least 9 bytes) takes its failure code
// from byte 8 and never confirms. Any other frame must hold at least 12 bytes; it confirms
// when bytes 10-11 equal the value, and otherwise its failure code is byte 2. A frame that
// GatherReply does not call complete at exactly its size is Invalid.
Verdict JudgeReply(std::span<const std::uint8_t> frame, std::int32_t value);

// The message of a verdict other than Confirmed (empty for Confirmed). `registerLine` is the
// register line's text as read, without its line end.
QString VerdictMessage(Verdict verdict, const QString& registerLine);

// The other messages of a batch.
QString NoReplyMessage(const QString& registerLine);         // "No reply from PCS (register 4101)"
QString ConnectionLostMessage(const QString& registerLine);  // "Connection to PCS lost (register 4101)"
QString InvalidReplyMessage(const QString& registerLine);    // "Invalid reply from PCS (register 4101)"
QString SettingCompleteMessage();                            // "Parameter setting complete"
QString NoDatabaseMessage();                                 // "No database added"
QString NotConnectedMessage();                               // "Not connected to PCS: press Connect first."

}  // namespace batch
