/*
 * Each function builds one log line from its arguments alone, keeping no state and writing nothing
 * itself. Numbers become decimal text first, so that they fit the same arg call as the other
 * texts.
 */
#include "update/SessionEvents.h"

#include "update/ServerSocket.h"

// The texts are put together in one pass (QString::arg with several arguments), so that a
// "%1" in a path or a reason stays as it is.
namespace update::events {

QString ServerListening(const QString& address) {
  return QStringLiteral("update server listening on %1:%2").arg(address, QString::number(kUpdateServerPort));
}

QString UnlockSent(const QString& pcs) { return QStringLiteral("unlock message sent to PCS ") + pcs; }

QString UnlockFailed(const QString& pcs, const QString& reason) {
  return QStringLiteral("unlock message to PCS %1 failed: %2").arg(pcs, reason);
}

QString TargetJoined(const QString& address) { return QStringLiteral("target %1 joined").arg(address); }

QString FirmwareChosen(const QString& path, const FirmwareDigest& digest) {
  return QStringLiteral("firmware %1, %2 bytes, SHA-256 %3").arg(path, QString::number(digest.size), digest.sha256);
}

QString FirmwarePathChosen(const QString& path) { return QStringLiteral("firmware %1 chosen").arg(path); }

QString TransferComplete(const QString& address, std::uint64_t bytes, const QString& sha256) {
  const QString line = QStringLiteral("transfer to %1: complete, %2 bytes").arg(address, QString::number(bytes));
  // The hash is added after the placeholders are filled; with 1024 bytes and no hash the line ends
  // at "1024 bytes".
  return sha256.isEmpty() ? line : line + QStringLiteral(", SHA-256 ") + sha256;
}

// Both counts have the same type, so swapped arguments would still compile: 4096 and 65536 give
// "lost after 4096 of 65536 bytes".
QString TransferLost(const QString& address, std::uint64_t received, std::uint64_t total) {
  return QStringLiteral("transfer to %1: lost after %2 of %3 bytes")
      .arg(address, QString::number(received), QString::number(total));
}

}  // namespace update::events
