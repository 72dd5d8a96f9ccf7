#pragma once
// The firmware file's size and SHA-256, so that what was sent can later be matched with the
// image the device reports.

#include <QString>

#include <cstddef>
#include <memory>

#include <cstdint>
#include <functional>
#include <optional>

#include <openssl/types.h>

namespace update {

struct FirmwareDigest {
  std::uint64_t size = 0;
  QString sha256;  // lower-case hex
};

// The SHA-256 of bytes handed over piece by piece (as a transfer reads them).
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
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_context;
};

// Reads the file at `path` to its end in chunks, calling `betweenChunks` (when given) after
// each, so that a caller on the window's thread can keep its windows alive. nullopt when the
// file cannot be opened or read, or when `stopRequested` (asked after each chunk, when given)
// said true.
std::optional<FirmwareDigest> DigestFile(const QString& path, const std::function<void()>& betweenChunks = {},
                                         const std::function<bool()>& stopRequested = {});

}  // namespace update
