// SHA-256 through CNG (BCrypt). A reusable hash object starts over by itself once its digest
// has been taken.
#include "sim/Sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

// CNG fails here only without memory or without its SHA-256: nothing a stream could go on
// from, and a wrong digest would pass for the firmware's.
void Require(NTSTATUS status) {
  if (BCRYPT_SUCCESS(status)) return;
  std::fprintf(stderr, "kelvane-sim: CNG cannot compute SHA-256 (status 0x%08lx)\n",
               static_cast<unsigned long>(status));
  std::abort();
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  Require(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG));
  Require(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG));
}

Sha256::~Sha256() {
  BCryptDestroyHash(state_->hash);
  BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::Add(const char* bytes, std::size_t count) {
  // BCryptHashData takes at most 4 GiB - 1 at once.
  while (count > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
    Require(BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)), piece, 0));
    bytes += piece;
    count -= piece;
  }
}

Sha256::Digest Sha256::FinishAndRestart() {
  Digest digest{};
  Require(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  return digest;
}

}  // namespace sim
