#pragma once
// SHA-256 of a stream fed piece by piece, with the system's own implementation (libcrypto on
// Linux, CNG on Windows), so that the simulator needs no Qt.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(const char* bytes, std::size_t count);
  // The digest of everything added since the start or the last call, as 64 lower-case hex
  // digits; the next Add starts a new stream.
  std::string HexAndRestart();

private:
  using Digest = std::array<uint8_t, 32>;
  struct State;  // the system's hashing object
  Digest FinishAndRestart();

  std::unique_ptr<State> state_;
};

}  // namespace sim
