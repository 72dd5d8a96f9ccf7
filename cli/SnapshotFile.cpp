#include "SnapshotFile.h"

#include "SystemFiles.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace cli {

namespace {

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString WriteSnapshotFile(const QString& path, const QByteArray& bytes, Existing existing) {
  const std::optional<sysfiles::Entry> there = sysfiles::LookAt(path);
  if (there && existing == Existing::Keep) return Reason(EEXIST);
  // The name itself is replaced, never what a link there points to (think of /dev/stdout).
  if (there && there->kind == sysfiles::Kind::Link)
    return QStringLiteral("a symbolic link: a snapshot is never written through one");
  // A device, a pipe or a folder is never replaced by a file (think of /dev/null).
  if (there && there->kind != sysfiles::Kind::Regular) return QStringLiteral("not a regular file");
  if (there && !there->ours) return QStringLiteral("a file of another user");

  // A name of its own beside the target (process and a count: several PCS write at once).
  static std::atomic<unsigned> count{0};
  QString temporary;
  sysfiles::Handle file = sysfiles::kNoHandle;
  int error = EEXIST;
  for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
    temporary = QStringLiteral("%1.kelvane-%2-%3").arg(path).arg(QCoreApplication::applicationPid()).arg(count++);
    error = sysfiles::CreateNew(temporary, &file);
  }
  if (error != 0) return Reason(error);
  if (there) error = sysfiles::SetPermissions(file, there->permissions);
  if (error == 0) error = sysfiles::WriteAll(file, bytes);
  if (error == 0) error = sysfiles::Sync(file);
  if (const int closed = sysfiles::Close(file); error == 0) error = closed;
  if (error == 0) error = sysfiles::Rename(temporary, path, existing == Existing::Replace);
  if (error != 0) {
    sysfiles::Remove(temporary);
    return Reason(error);
  }
  return {};
}

QString WriteToStandardOutput(const QByteArray& bytes) {
  const int error = sysfiles::WriteAll(sysfiles::StandardOutput(), bytes);
  return error == 0 ? QString() : Reason(error);
}

}  // namespace cli
