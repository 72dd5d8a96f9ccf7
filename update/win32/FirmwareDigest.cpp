// FirmwareHash on Windows' own CNG (BCrypt).
#include "update/FirmwareDigest.h"

#include <windows.h>
// bcrypt.h needs windows.h's types first.
#include <bcrypt.h>

#include <algorithm>
#include <new>

namespace update {

namespace {

// The SHA-256 provider, opened once for the whole run (CNG's providers are safe to share
// between threads).
BCRYPT_ALG_HANDLE Sha256() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    return BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 ? opened : nullptr;
  }();
  if (!provider) throw std::bad_alloc();
  return provider;
}

}  // namespace

// Outside the unnamed namespace: a member's type from it would give Context internal linkage in
// a unity build, where this file is not the main file.
struct FirmwareHash::Context {
  struct Destroy {
    void operator()(void* hash) const { BCryptDestroyHash(hash); }
  };
  using Handle = std::unique_ptr<void, Destroy>;
  Handle hash;
};

FirmwareHash::FirmwareHash() : m_context(std::make_unique<Context>()) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // No buffer given: CNG keeps the hash's state itself.
  if (BCryptCreateHash(Sha256(), &hash, nullptr, 0, nullptr, 0, 0) < 0) throw std::bad_alloc();
  m_context->hash.reset(hash);
}
FirmwareHash::~FirmwareHash() = default;

void FirmwareHash::Add(const char* data, std::size_t size) {
  // BCryptHashData takes at most a ULONG's worth at a time.
  while (size > 0) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, 0x40000000));
    BCryptHashData(m_context->hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(data)), part, 0);
    data += part;
    size -= part;
  }
}

std::array<unsigned char, 32> FirmwareHash::Digest() const {
  // Finishing a copy leaves this hash open for more bytes.
  BCRYPT_HASH_HANDLE copy = nullptr;
  if (BCryptDuplicateHash(m_context->hash.get(), &copy, nullptr, 0, 0) < 0) throw std::bad_alloc();
  const Context::Handle held(copy);
  std::array<unsigned char, 32> digest{};
  if (BCryptFinishHash(copy, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) throw std::bad_alloc();
  return digest;
}

}  // namespace update
