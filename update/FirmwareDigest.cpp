#include "update/FirmwareDigest.h"

#include <QCryptographicHash>
#include <QFile>

#include <vector>

namespace update {

namespace {

// Large enough to hash at the disk's pace, small enough that the windows never wait long.
constexpr qint64 kDigestChunk = 1024 * 1024;

}  // namespace

std::optional<FirmwareDigest> DigestFile(const QString& path, const std::function<void()>& betweenChunks,
                                         const std::function<bool()>& stopRequested) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::vector<char> chunk(kDigestChunk);
  FirmwareDigest digest;
  for (;;) {
    const qint64 got = file.read(chunk.data(), kDigestChunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    hash.addData(QByteArrayView(chunk.data(), got));
    digest.size += static_cast<std::uint64_t>(got);
    if (betweenChunks) betweenChunks();
    if (stopRequested && stopRequested()) return std::nullopt;
  }
  digest.sha256 = QString::fromLatin1(hash.result().toHex());
  return digest;
}

}  // namespace update
