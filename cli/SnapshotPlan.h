#pragma once
// Where each PCS's snapshot goes, settled before the first connection, so that a snapshot
// never takes the place of a file the technician still needs: the batch file in use (in any
// spelling or link to it) and, for a backup, any file at all.

#include "Output.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

// The snapshot of one PCS: a file, or standard output.
struct SnapshotTarget {
  QString path;         // as the user's path gives it; "-" for standard output
  bool backup = false;  // never replaces anything at the path
  bool StandardOutput() const { return path == QLatin1String("-"); }
};

// The snapshots of `read --out OUT` (empty: ADDRESS.ini in the current folder; "-" standard
// output for one PCS; with several PCS a folder of ADDRESS.ini), one per PCS in order. nullopt
// after reporting why not: a snapshot that would be the batch file `file` itself.
std::optional<std::vector<SnapshotTarget>> PlanReadSnapshots(const QStringList& pcs, const QString& out,
                                                             const QString& file, Output& output);

// The snapshots of `batch --backup PATH`, taken at `runStart`: PATH itself for one PCS when
// nothing is there; in a folder (PATH, when it is one, ends with "/" or there are several
// PCS) a new file ADDRESS-YYYYMMDDTHHMMSSZ.ini per PCS. nullopt after reporting why not: something is
// already at a snapshot's path.
std::optional<std::vector<SnapshotTarget>> PlanBackups(const QStringList& pcs, const QString& backup,
                                                       const QDateTime& runStart, Output& output);

}  // namespace cli
