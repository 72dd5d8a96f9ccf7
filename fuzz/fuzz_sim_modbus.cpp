// kelvane-sim's Modbus TCP side: a byte stream from the PC is cut into frames as the
// simulator cuts it and each frame is handled. The first byte chooses the refusal options.
// Properties: every reply is a whole frame for the request's transaction (its length field
// counts its bytes, identifiers and function are the request's), and a write reply that
// echoes the value means that the register now holds it.
#include "sim/Modbus.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& frame) {
  std::fprintf(stderr, "%s (request of %zu bytes, function 0x%02X)\n", what, frame.size(),
               frame.size() > 7 ? static_cast<unsigned char>(frame[7]) : 0u);
  std::abort();
}

unsigned Word(const std::string& s, std::size_t at) {
  return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

void CheckFrame(const std::string& reply, const std::string& request) {
  if (reply.size() < 9) Fail("a reply shorter than an exception reply", request);
  if (reply.size() > 6 + 254) Fail("a reply longer than a Modbus TCP frame", request);
  if (Word(reply, 4) != reply.size() - 6) Fail("the length field does not count the reply", request);
  if (reply.compare(0, 2, request, 0, 2) != 0 || reply[6] != request[6]) Fail("not the request's transaction", request);
  const auto function = static_cast<unsigned char>(request[7]);
  const auto answered = static_cast<unsigned char>(reply[7]);
  if (answered != function && answered != (function | 0x80)) Fail("a reply for another function", request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0] & 0x7F;
  // One server per choice of options, kept between inputs: a new one costs a 128 KiB block,
  // which the sanitizer's allocator maps and unmaps each time. What is checked holds whatever
  // the registers hold and however many writes came before.
  struct Server {
    sim::Options options;
    std::unique_ptr<sim::ModbusServer> server;
  };
  static std::array<std::unique_ptr<Server>, 128> servers;
  std::unique_ptr<Server>& slot = servers[mode];
  if (!slot) {
    static const auto everyThird = [] {
      auto set = std::make_shared<std::bitset<65536>>();
      for (std::size_t r = 0; r < 65536; r += 3) set->set(r);
      return set;
    }();
    slot = std::make_unique<Server>();
    sim::Options& o = slot->options;
    o.exceptions = mode & 1;
    o.notRemote = mode & 2;
    o.noReply = mode & 4;
    o.faultFrom = 1 + ((mode >> 3) & 3);
    if (mode & 0x20) o.registers = everyThird;
    if (mode & 0x40) o.ranges[0x0101] = {0x0100, 0x01FF};
    slot->server = std::make_unique<sim::ModbusServer>(o);
  }
  const sim::Options& options = slot->options;
  sim::ModbusServer& server = *slot->server;
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  for (;;) {
    const long length = sim::ModbusServer::FrameLength(in);
    if (length <= 0 || in.size() < static_cast<std::size_t>(length)) break;
    const std::string frame = in.substr(0, static_cast<std::size_t>(length));
    in.erase(0, static_cast<std::size_t>(length));

    const sim::ModbusServer::Answer answer = server.Handle(frame);
    if (answer.event.empty()) Fail("a request without a log line", frame);
    if (answer.reply.empty()) {
      if (!options.noReply || frame[7] != 0x06) Fail("no reply", frame);
      continue;
    }
    // The PCS's own refusal form puts its code into byte 2 (the protocol identifier).
    const bool ownRefusal = !options.exceptions && frame[7] == 0x06 && answer.reply != frame;
    std::string checked = answer.reply;
    if (ownRefusal) checked[2] = 0;
    CheckFrame(checked, frame);

    if (frame[7] == 0x06 && frame.size() == 12 && answer.reply.size() == 12 &&
        Word(answer.reply, 10) == Word(frame, 10)) {
      // Confirmed: read the register back.
      std::string read = frame;
      read[7] = 0x03;
      read[10] = 0;
      read[11] = 1;
      const std::string back = server.Handle(read).reply;
      // A read that --not-remote refuses (its faults may start right after this write), in the
      // PCS's own form or as an exception reply, says nothing of the value.
      const bool readRefused =
          (back.size() == 11 && back[2] != 0) || (back.size() == 9 && (static_cast<unsigned char>(back[7]) & 0x80));
      if (!readRefused && (back.size() != 11 || Word(back, 9) != Word(frame, 10)))
        Fail("a confirmed write that was not kept", frame);
    }
  }
  return 0;
}
