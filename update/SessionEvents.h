#pragma once
// The session log's texts for the events of a firmware update, the same in every program
// that runs one.

#include "update/FirmwareDigest.h"

#include <QString>

#include <cstdint>

namespace update::events {

QString ServerListening(const QString& address);
QString UnlockSent(const QString& pcs);
QString UnlockFailed(const QString& pcs, const QString& reason);
QString TargetJoined(const QString& address);
QString FirmwareChosen(const QString& path, const FirmwareDigest& digest);
// A firmware chosen in the dialog, recorded before any of it is read.
QString FirmwarePathChosen(const QString& path);
// With `sha256` (of the bytes streamed) given, the line ends with ", SHA-256 <hex>".
QString TransferComplete(const QString& address, std::uint64_t bytes, const QString& sha256 = {});
QString TransferLost(const QString& address, std::uint64_t received, std::uint64_t total);

}  // namespace update::events
