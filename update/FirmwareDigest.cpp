#include "update/FirmwareDigest.h"

#include <QCryptographicHash>
#include <QFile>

namespace update {

std::optional<QByteArray> FileSha256(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file) || file.error() != QFileDevice::NoError) return std::nullopt;
  return hash.result().toHex();
}

}  // namespace update
