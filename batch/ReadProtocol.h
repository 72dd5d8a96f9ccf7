#pragma once
// Reading one holding register (Modbus TCP function 3) as pure functions: the request, the
// gathering of its reply and its judgement. A read is framed like a write and its reply is
// judged by the same rules: a whole reply or an exception reply, never by the length field.

#include "batch/BatchProtocol.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace batch {

// The 12-byte request: MBAP header 00 00 | 00 00 | 00 06 | unit, function 03, then the low
// 16 bits of the register number, big-endian, and the count 00 01. `transaction` goes into
// bytes 0-1, so that the reply can be told from a late or repeated reply to another read.
Request EncodeReadRegister(std::int32_t registerNumber, std::uint16_t transaction, std::uint8_t unit = kUnitIdentifier);

// A read reply is judged as soon as it holds kReadReplySize bytes (header, function, byte
// count, value) or kExceptionReplySize bytes when byte 7 holds a function code with its high
// bit set.
constexpr std::size_t kReadReplySize = 11;

// How many more bytes `received` needs before it can be judged as a read reply; 0 when it can.
std::size_t ReadReplyBytesMissing(std::span<const std::uint8_t> received);

// How many more bytes the reply to `request` needs, by the request's function.
std::size_t ReplyBytesMissingFor(const Request& request, std::span<const std::uint8_t> received);

// Whether the frame that `received` begins (its function code, byte 7, is in) answers
// `request`, on a link whose reads so far had the transaction ids 1 to `lastRead` (0: none).
// A read's reply carries the read's transaction id. A write keeps transaction id 0 and is
// judged as ever: any frame answers it but a late reply to one of those reads (a read
// function under one of their ids), so a link without reads judges every reply as it did.
bool AnswersRequest(const Request& request, std::span<const std::uint8_t> received, std::uint16_t lastRead);
// How many more bytes a frame that does not answer the request needs before it can be
// dropped whole: by its own function code, an exception reply, a read's reply or else a
// write's echo.
std::size_t OtherFrameBytesMissing(std::span<const std::uint8_t> received);

struct ReadVerdict {
  // Confirmed: the register holds `value`. Invalid: not a reply to a read of one register.
  // Otherwise the PCS refused the read, with the same codes as a write.
  Verdict verdict = Verdict::Invalid;
  std::uint16_t value = 0;
};
// An exception reply takes its failure code from byte 8. Any other reply must carry function
// 03 and byte count 2; a failure code in byte 2 (the protocol identifier's high byte, 0 in a
// plain reply) refuses the read, and otherwise bytes 9-10 are the value, unsigned big-endian.
// Bytes that ReadReplyBytesMissing does not call complete, or more than it asks for, are
// Invalid.
ReadVerdict JudgeReadReply(std::span<const std::uint8_t> reply);

// "4101 holds 7 after writing 500": a confirmed write that the PCS did not keep.
QString NotKeptMessage(const QString& registerLine, std::uint16_t held, std::int32_t written);

}  // namespace batch
