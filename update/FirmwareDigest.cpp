#include "update/FirmwareDigest.h"

// The hash's system calls are in update/posix/FirmwareDigest.cpp and
// update/win32/FirmwareDigest.cpp.

#include <QFile>

#include <vector>

namespace update {

namespace {

// Large enough to hash at the disk's pace, small enough that the windows never wait long.
constexpr qint64 kDigestChunk = 1024 * 1024;

}  // namespace

QString FirmwareHash::Hex() const {
  const std::array<unsigned char, 32> digest = Digest();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), digest.size()).toHex());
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
