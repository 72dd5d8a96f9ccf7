// SHA-256 through libcrypto.
#include "sim/Sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
};

namespace {

// libcrypto fails here only without memory or without its SHA-256: nothing a stream could go
// on from, and a wrong digest would pass for the firmware's.
void Require(bool ok) {
  if (ok) return;
  std::fputs("kelvane-sim: libcrypto cannot compute SHA-256\n", stderr);
  std::abort();
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  Require(state_->context && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1);
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Add(const char* bytes, std::size_t count) {
  Require(EVP_DigestUpdate(state_->context, bytes, count) == 1);
}

Sha256::Digest Sha256::FinishAndRestart() {
  Digest digest{};
  unsigned int length = 0;
  Require(EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 && length == digest.size());
  Require(EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1);
  return digest;
}

}  // namespace sim
