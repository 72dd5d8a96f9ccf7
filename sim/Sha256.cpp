/*
 * Writes the digest as hex, each byte's high half first: 0x3A becomes "3a".
 */
#include "Sha256.h"

namespace sim {

std::string Sha256::HexAndRestart() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : FinishAndRestart()) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace sim
