/*
 * Answers Modbus TCP requests from an array of 65536 registers in memory. The caller asks
 * FrameLength how many bytes the first frame has and passes one complete frame to Handle, which
 * needs at least 8 bytes. Handle goes by the function code, uses Check for refusals and builds
 * most replies from a copy of the request, so that the transaction and unit ids come back
 * unchanged. Write requests raise a counter that decides when faults begin; reads only look at it.
 */
#include "Modbus.h"

#include <cstdio>

namespace sim {
namespace {

constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWrite = 0x06;
constexpr uint8_t kNotRemote = 0xF0;
constexpr uint8_t kIllegalFunction = 0x01;
constexpr uint8_t kIllegalAddress = 0x02;
constexpr uint8_t kIllegalValue = 0x03;
constexpr uint8_t kDeviceFailure = 0x04;

uint16_t Word(const std::string& s, size_t at) {
  // High byte first: 03 E8 gives 1000. Without the casts to unsigned, a byte such as E8 could be
  // negative as a char and spoil the high half.
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}

void PutWord(std::string* s, size_t at, uint16_t value) {
  (*s)[at] = static_cast<char>(value >> 8);
  (*s)[at + 1] = static_cast<char>(value & 0xFF);
}

// A standard exception reply: MBAP (length 3), unit id, function | 0x80, exception code.
std::string Exception(const std::string& request, uint8_t code) {
  std::string reply = request.substr(0, 8);
  reply.resize(9);
  PutWord(&reply, 2, 0);
  PutWord(&reply, 4, 3);
  reply[7] = static_cast<char>(static_cast<uint8_t>(request[7]) | 0x80);
  reply[8] = static_cast<char>(code);
  return reply;
}

// Arguments always arrive as long, so formats need %ld or %lX. Text beyond 159 characters is cut
// off.
std::string Format(const char* format, long a, long b = 0, long c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

long ModbusServer::FrameLength(const std::string& in) {
  if (in.size() < 6) return 0;
  const uint16_t length = Word(in, 4);
  // The length field counts the bytes after the first 6. Its minimum of 2 makes a frame at least 8
  // bytes long, which is why Handle can read the function code at index 7.
  if (Word(in, 2) != 0 || length < 2 || length > 254) return -1;
  return 6 + length;
}

ModbusServer::Refused ModbusServer::Check(long first, long last, bool faulty) const {
  if (faulty && options_.notRemote) return {kNotRemote, "not in remote mode"};
  for (long r = first; r <= last; ++r) {
    const auto reg = static_cast<size_t>(r);
    if ((options_.registers && !options_.registers->test(reg)) || (options_.refused && options_.refused->test(reg)))
      return {kIllegalAddress, "no such register"};
  }
  return {};
}

std::string ModbusServer::How(uint8_t code) const {
  // 0xF0 is no standard exception code, so it becomes 4 here and in Refusal.
  return options_.exceptions ? Format("exception %ld", code == kNotRemote ? kDeviceFailure : code)
                             : Format("code 0x%02lX", code);
}

std::string ModbusServer::Refusal(const std::string& request, uint8_t code) const {
  if (options_.exceptions) return Exception(request, code == kNotRemote ? kDeviceFailure : code);
  if (static_cast<uint8_t>(request[7]) == kRead) {
    // The reply of a one-register read with the code in byte 2 and the value 0.
    std::string reply = request.substr(0, 8);
    reply[2] = static_cast<char>(code);
    // Unit id, function, byte count and one value make 5 bytes, however many registers were asked
    // for.
    PutWord(&reply, 4, 5);
    // The explicit length is needed: without it the string would end at the first zero byte.
    reply += std::string("\x02\x00\x00", 3);
    return reply;
  }
  // The PCS's own form: the echo with the code in byte 2 and the value inverted, so that a
  // refusal never echoes the value.
  std::string reply = request;
  reply[2] = static_cast<char>(code);
  // The value 1000 (0x03E8) comes back as 64535 (0xFC17). This needs a 12-byte request, which
  // Handle has checked before.
  PutWord(&reply, 10, Word(request, 10) ^ 0xFFFF);
  return reply;
}

ModbusServer::Answer ModbusServer::Handle(const std::string& frame) {
  const uint8_t function = static_cast<uint8_t>(frame[7]);
  const bool sizedLikeRequest = frame.size() == 12;  // both functions take 2 + 2 bytes of data

  if (function == kWrite) {
    // Counted before the size check, so malformed writes count too. With faultFrom at 3, the third
    // write is the first faulty one, and reads are already treated as faulty after the second.
    const bool faulty = ++writes_ >= options_.faultFrom;
    if (!sizedLikeRequest)
      return {Exception(frame, kIllegalValue), false,
              Format("malformed write request of %ld bytes refused (exception 3)", long(frame.size()))};
    const uint16_t reg = Word(frame, 8);
    const uint16_t value = Word(frame, 10);
    const std::string what = Format("write register %ld = %ld", reg, value);
    if (faulty && options_.noReply) return {{}, false, what + " not applied, no reply (fault)"};

    const Refused refused = Check(reg, reg, faulty);
    uint8_t code = refused.code;
    const char* why = refused.why;
    // Looked at only when Check found nothing, so a missing register or the not-remote fault takes
    // precedence over a bad value. Both limits are allowed values.
    if (auto r = options_.ranges.find(reg);
        code == 0 && r != options_.ranges.end() && (value < r->second.min || value > r->second.max)) {
      code = kIllegalValue, why = "value out of range";
    }
    // Comes after the refusals, so a write that would be refused is still refused for an ignored
    // register.
    if (code == 0 && options_.ignoredWrites && options_.ignoredWrites->test(reg))
      return {frame, faulty, what + " echoed, old value " + std::to_string(registers_[reg]) + " kept (ignored)"};
    if (code == 0) {
      registers_[reg] = value;
      return {frame, faulty, what + " ok"};
    }
    return {Refusal(frame, code), faulty, what + " refused, " + why + " (" + How(code) + ")"};
  }

  if (function == kRead) {
    if (!sizedLikeRequest)
      return {Exception(frame, kIllegalValue), false,
              Format("malformed read request of %ld bytes refused (exception 3)", long(frame.size()))};
    const long first = Word(frame, 8);
    const long count = Word(frame, 10);
    // At most 125 registers, so the byte count of the reply, 250, fits its single byte.
    if (count < 1 || count > 125)
      return {Exception(frame, kIllegalValue), false, Format("read of %ld registers refused (exception 3)", count)};
    // Register 65535 alone gives 65536 and passes; two registers from there are refused. This
    // keeps the loop and Check inside the array.
    if (first + count > 65536)
      return {Exception(frame, kIllegalAddress), false,
              Format("read registers %ld..%ld refused (exception 2)", first, first + count - 1)};
    const std::string what = Format("read registers %ld..%ld", first, first + count - 1);
    // A read is refused as a write of the same register would be, by the faults that have
    // started (a write now would be the one counted) and by the registers that do not exist.
    if (const Refused refused = Check(first, first + count - 1, writes_ + 1 >= options_.faultFrom); refused.code != 0)
      return {Refusal(frame, refused.code), false, what + " refused, " + refused.why + " (" + How(refused.code) + ")"};
    std::string reply = frame.substr(0, 8);
    // Counts unit id, function, byte count and data: two registers give 7, in a reply of 13 bytes.
    PutWord(&reply, 4, static_cast<uint16_t>(3 + 2 * count));
    reply.push_back(static_cast<char>(2 * count));
    for (long r = first; r < first + count; ++r) {
      reply.append(2, '\0');
      PutWord(&reply, reply.size() - 2, registers_[static_cast<size_t>(r)]);
    }
    return {reply, false, what};
  }

  return {Exception(frame, kIllegalFunction), false, Format("function 0x%02lX not supported (exception 1)", function)};
}

}  // namespace sim
