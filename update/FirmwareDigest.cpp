#include "update/FirmwareDigest.h"

#include <QFile>

#include <openssl/evp.h>

#include <new>
#include <vector>

namespace update {

namespace {

// Large enough to hash at the disk's pace, small enough that the windows never wait long.
constexpr qint64 kDigestChunk = 1024 * 1024;

}  // namespace

// OpenSSL's SHA-256 uses the processor's SHA instructions where it has them, several times
// the pace of a portable one.
FirmwareHash::FirmwareHash() : m_context(EVP_MD_CTX_new()) {
  if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
FirmwareHash::~FirmwareHash() = default;

void FirmwareHash::ContextDeleter::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

void FirmwareHash::Add(const char* data, std::size_t size) { EVP_DigestUpdate(m_context.get(), data, size); }

QString FirmwareHash::Hex() const {
  // Finishing a copy leaves this hash open for more bytes.
  const std::unique_ptr<EVP_MD_CTX, ContextDeleter> copy(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), m_context.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
    throw std::bad_alloc();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

std::optional<FirmwareDigest> DigestFile(const QString& path, const std::function<void()>& betweenChunks,
                                         const std::function<bool()>& stopRequested) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  FirmwareHash hash;
  std::vector<char> chunk(kDigestChunk);
  FirmwareDigest digest;
  for (;;) {
    const qint64 got = file.read(chunk.data(), kDigestChunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    hash.Add(chunk.data(), static_cast<std::size_t>(got));
    digest.size += static_cast<std::uint64_t>(got);
    if (betweenChunks) betweenChunks();
    if (stopRequested && stopRequested()) return std::nullopt;
  }
  digest.sha256 = hash.Hex();
  return digest;
}

}  // namespace update
