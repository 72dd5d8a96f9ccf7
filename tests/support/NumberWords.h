#pragma once
// Batch-file lines whose number has something behind it, for the tests that take a batch
// file through the dialog and through kelvane-cli alike: a number that runs on into more
// digits after another character is refused; other text behind a number is read as atoi
// reads it, as stored files rely on.

#include <string>
#include <vector>

namespace kelvane::test {

struct NumberWord {
  const char* line;
  int reads;  // the number read; -1: the line is refused as no number
};

inline constexpr NumberWord kNumberWords[] = {
    {"41l8", -1},    {"0x1004", -1}, {"1e3", -1},          {"12.5", -1}, {"1,000", -1},
    {"100 kW", 100}, {"100kW", 100}, {"500;comment", 500}, {"+5", 5},
};

// The registers of the write requests (function 6) among the lines of the tests' libmodbus
// server ("request of 12 bytes, function 6 register 100"), in order.
inline std::vector<int> WrittenRegisters(const std::vector<std::string>& serverLines) {
  std::vector<int> registers;
  const std::string write = "function 6 register ";
  for (const std::string& line : serverLines)
    if (const std::size_t at = line.find(write); at != std::string::npos)
      registers.push_back(std::stoi(line.substr(at + write.size())));
  return registers;
}

}  // namespace kelvane::test
