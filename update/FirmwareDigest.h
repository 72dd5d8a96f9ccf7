#pragma once
// The firmware file's size and SHA-256, so that what was sent can later be matched with the
// image the device reports.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace update {

struct FirmwareDigest {
  std::uint64_t size = 0;
  QString sha256;  // lower-case hex
};

// The SHA-256 of bytes handed over piece by piece (as a transfer reads them): OpenSSL's
// libcrypto on Linux, the system's CNG (BCrypt) on Windows.
class FirmwareHash {
public:
  FirmwareHash();
  ~FirmwareHash();
  FirmwareHash(const FirmwareHash&) = delete;
  FirmwareHash& operator=(const FirmwareHash&) = delete;
  void Add(const char* data, std::size_t size);
  // Lower-case hex of everything added so far.
  QString Hex() const;

private:
  // The system's part: the hash's state and what it gives for everything added so far.
  struct Context;
  std::array<unsigned char, 32> Digest() const;
  std::unique_ptr<Context> m_context;
};

// Reads the file at `path` to its end in chunks, calling `betweenChunks` (when given) after
// each, so that a caller on the window's thread can keep its windows alive. nullopt when the
// file cannot be opened or read, or when `stopRequested` (asked after each chunk, when given)
// said true.
std::optional<FirmwareDigest> DigestFile(const QString& path, const std::function<void()>& betweenChunks = {},
                                         const std::function<bool()>& stopRequested = {});

}  // namespace update
