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
QString FirmwareUnreadable(const QString& path);
QString FirmwareTooLarge(const QString& path, std::uint64_t size);
QString TransferComplete(const QString& address, std::uint64_t bytes);
QString TransferLost(const QString& address, std::uint64_t received, std::uint64_t total);

}  // namespace update::events
