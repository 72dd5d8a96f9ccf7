#pragma once
// Command line of kelvane-sim: the settings of each simulated PCS.
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct ValueRange {
  uint16_t min = 0;
  uint16_t max = 0xFFFF;
};

// The settings of one PCS.
struct Options {
  // PCS side
  std::string listen = "127.0.0.2";
  int port = 502;
  // HMI side
  std::string hmiSource = "127.0.0.3";
  int hmiPort = 6000;
  int targets = 1;
  int idleMs = 1500;
  int64_t stallAfter = -1;     // >= 0: each target stops reading after this many bytes of a stream
  long readSize = 256 * 1024;  // the most that a target takes with one read
  int readPauseMs = 0;         // how long a target rests after each read
  std::string hello;           // non-empty: what each target sends once it has connected
  // The PCS's own refusals of a register write
  bool notRemote = false;
  std::shared_ptr<std::bitset<65536>> registers;  // null: every register exists
  std::shared_ptr<std::bitset<65536>> refused;    // null: none; else these do not exist either
  std::map<uint16_t, ValueRange> ranges;
  bool exceptions = false;
  std::shared_ptr<std::bitset<65536>> ignoredWrites;  // null: none; else echoed but not kept
  // Faults in the replies to register writes
  bool noReply = false;
  int splitReplyMs = -1;  // -1: off
  long closeAfter = -1;   // -1: off
  int replyDelayMs = 0;
  long faultFrom = 1;
};

enum class ParseOutcome { Run, Help, Version, Error };

// Fills *pcs with the settings of each PCS to play, one per listening address, in the order
// given. On Error, *error says what is wrong.
ParseOutcome ParseOptions(int argc, char** argv, std::vector<Options>* pcs, std::string* error);

// True for a text of three capital letters followed by six digits.
bool IsValidPassword(const char* text);

}  // namespace sim
