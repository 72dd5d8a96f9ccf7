#include "SnapshotPlan.h"

#include "platform/SessionLog.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The file at `path` and, when the path is a symbolic link, the file it leads to.
std::vector<FileId> FilesAt(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  std::vector<FileId> ids;
  struct stat st {};
  if (::lstat(name.constData(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
  if (::stat(name.constData(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
  return ids;
}

bool IsFolder(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void Refuse(Output& output, const QString& text) {
  output.Error(text);
  sessionlog::Write(QStringLiteral("message: ") + text);
}

}  // namespace

std::optional<std::vector<SnapshotTarget>> PlanReadSnapshots(const QStringList& pcs, const QString& out,
                                                             const QString& file, Output& output) {
  const bool folder = out.isEmpty() || pcs.size() > 1 || IsFolder(out);
  const QDir where(out.isEmpty() ? QStringLiteral(".") : out);
  std::vector<SnapshotTarget> targets;
  // The batch file as it is now; standard input ("-") was copied and is no file of the user's.
  const std::vector<FileId> batchFile = file == QLatin1String("-") ? std::vector<FileId>{} : FilesAt(file);
  for (const QString& address : pcs) {
    if (out == QLatin1String("-")) {
      // Standard output sent into the batch file (`--out - >> site.ini`) would write into it.
      struct stat st {};
      if (::fstat(STDOUT_FILENO, &st) == 0 &&
          std::ranges::find(batchFile, FileId{st.st_dev, st.st_ino}) != batchFile.end()) {
        Refuse(output, QStringLiteral("snapshot of PCS %1 on standard output would go into the batch file %2 "
                                      "(the same file)")
                           .arg(address, file));
        return std::nullopt;
      }
      targets.push_back({out});
      continue;
    }
    SnapshotTarget target{folder ? where.filePath(address + QStringLiteral(".ini")) : out};
    for (const FileId& id : FilesAt(target.path)) {
      if (std::ranges::find(batchFile, id) == batchFile.end()) continue;
      Refuse(output, QStringLiteral("snapshot %1 of PCS %2 would replace the batch file %3 (the same file)")
                         .arg(target.path, address, file));
      return std::nullopt;
    }
    targets.push_back(target);
  }
  return targets;
}

std::optional<std::vector<SnapshotTarget>> PlanBackups(const QStringList& pcs, const QString& backup,
                                                       const QDateTime& runStart, Output& output) {
  const bool folder = pcs.size() > 1 || IsFolder(backup) || backup.endsWith(QLatin1Char('/'));
  const QString stamp = runStart.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  std::vector<SnapshotTarget> targets;
  for (const QString& address : pcs) {
    const SnapshotTarget target{
        folder ? QDir(backup).filePath(QStringLiteral("%1-%2.ini").arg(address, stamp)) : backup, true};
    if (Exists(target.path)) {
      Refuse(output, QStringLiteral("snapshot %1 exists: a backup never replaces one").arg(target.path));
      return std::nullopt;
    }
    targets.push_back(target);
  }
  return targets;
}

}  // namespace cli
