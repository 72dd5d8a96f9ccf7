#pragma once
// The PCS's Modbus TCP side: 65536 holding registers, write single register (function 6)
// and read holding registers (function 3), with the PCS's own refusals of both.
#include "Options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class ModbusServer {
public:
  explicit ModbusServer(const Options& options) : options_(options) {}

  // Length of the frame at the front of `in` from its MBAP header: 0 while the header is
  // incomplete, -1 when it is no Modbus TCP header (protocol identifier not 0, or a length
  // field outside 2..254). The frame may not have arrived in full yet.
  static long FrameLength(const std::string& in);

  struct Answer {
    std::string reply;    // empty: nothing to send
    bool faulty = false;  // the fault modes apply to this reply
    std::string event;    // what happened, for the log
  };
  // Handles one complete frame.
  Answer Handle(const std::string& frame);

private:
  struct Refused {
    uint8_t code = 0;  // 0: not refused
    const char* why = "";
  };
  // The PCS's own refusal of registers first..last, with the faults on when `faulty`.
  Refused Check(long first, long last, bool faulty) const;
  std::string How(uint8_t code) const;
  std::string Refusal(const std::string& request, uint8_t code) const;

  const Options& options_;
  std::vector<uint16_t> registers_ = std::vector<uint16_t>(65536, 0);
  long writes_ = 0;  // write requests since start-up, for --fault-from
};

}  // namespace sim
