/*
 * Settles every target path before anything is written, and gives up the whole plan at the first
 * path refused. Reads compare file identities with the batch file, so another spelling or a link
 * cannot hide a clash; backups refuse whatever already stands at the path. Both planners only look
 * at the disk and create nothing, so a file that turns up later has to be caught by the write
 * itself.
 */
#include "SnapshotPlan.h"

#include "SystemFiles.h"

#include "platform/SessionLog.h"

#include <QDir>

#include <algorithm>

namespace cli {

namespace {

using sysfiles::FileId;

// The file at `path` and, when the path is a link, the file it leads to.
std::vector<FileId> FilesAt(const QString& path) {
  std::vector<FileId> ids;
  // For a plain file both looks give the same id; the duplicate does no harm, as the list is only
  // searched. A path with nothing at it gives an empty list, which matches no file.
  for (const auto& entry : {sysfiles::LookAt(path), sysfiles::Follow(path)})
    if (entry && entry->id) ids.push_back(*entry->id);
  return ids;
}

bool IsFolder(const QString& path) {
  const auto entry = sysfiles::Follow(path);
  return entry && entry->kind == sysfiles::Kind::Folder;
}

// Links are not followed, so a link whose target is gone still counts as existing.
bool Exists(const QString& path) { return sysfiles::LookAt(path).has_value(); }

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
      if (const auto standardOutput = sysfiles::StandardOutputFile();
          standardOutput && std::ranges::find(batchFile, *standardOutput) != batchFile.end()) {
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
  // A trailing separator asks for a folder even when none is there yet.
  const bool folder =
      pcs.size() > 1 || IsFolder(backup) || backup.endsWith(QLatin1Char('/')) || backup.endsWith(QDir::separator());
  // One stamp serves the whole run, in UTC: a start at 14:05:09 two hours ahead of UTC ends in
  // T120509Z.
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
