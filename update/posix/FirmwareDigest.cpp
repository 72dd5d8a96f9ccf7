// FirmwareHash on OpenSSL's libcrypto, whose SHA-256 uses the processor's SHA instructions where
// it has them, several times the pace of a portable one.
#include "update/FirmwareDigest.h"

#include <openssl/evp.h>

#include <new>

namespace update {

struct FirmwareHash::Context {
  struct Deleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Deleter> hash{EVP_MD_CTX_new()};
};

FirmwareHash::FirmwareHash() : m_context(std::make_unique<Context>()) {
  if (!m_context->hash || EVP_DigestInit_ex(m_context->hash.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
FirmwareHash::~FirmwareHash() = default;

void FirmwareHash::Add(const char* data, std::size_t size) { EVP_DigestUpdate(m_context->hash.get(), data, size); }

std::array<unsigned char, 32> FirmwareHash::Digest() const {
  // Finishing a copy leaves this hash open for more bytes.
  const Context copy;
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  if (!copy.hash || EVP_MD_CTX_copy_ex(copy.hash.get(), m_context->hash.get()) != 1 ||
      EVP_DigestFinal_ex(copy.hash.get(), digest.data(), &length) != 1 || length != digest.size())
    throw std::bad_alloc();
  return digest;
}

}  // namespace update
