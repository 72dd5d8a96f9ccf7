#include "update/FirmwareDigest.h"

#include <QCryptographicHash>
#include <QFile>

#include <vector>

namespace update {

namespace {

// Large enough to hash at the disk's pace, small enough that the windows never wait long.
constexpr qint64 kDigestChunk = 1024 * 1024;

}  // namespace

FirmwareHash::FirmwareHash() : m_hash(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256)) {}
FirmwareHash::~FirmwareHash() = default;

void FirmwareHash::Add(const char* data, std::size_t size) {
  m_hash->addData(QByteArrayView(data, static_cast<qsizetype>(size)));
}

QString FirmwareHash::Hex() const { return QString::fromLatin1(m_hash->result().toHex()); }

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
