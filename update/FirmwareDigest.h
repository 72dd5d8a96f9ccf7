#pragma once
// The fingerprint of a firmware file as shown before it is sent: its SHA-256.

#include <QByteArray>
#include <QString>

#include <optional>

namespace update {

// The SHA-256 of the file's bytes as 64 lower-case hex digits; nullopt when it cannot be read.
std::optional<QByteArray> FileSha256(const QString& path);

}  // namespace update
