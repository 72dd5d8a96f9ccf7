#include "OpenFiles.h"

namespace cli {

namespace {

constexpr long kPerConnection = 2;  // its socket, and a snapshot's or a stream's file beside it
constexpr long kProgramsOwn = 32;   // standard streams, the session log and its lock, the batch file, ...

}  // namespace

long OpenFilesNeeded(long atOnce) { return kPerConnection * atOnce + kProgramsOwn; }

QString OpenFilesShortfall(const QString& what, long atOnce, long limit) {
  const long needed = OpenFilesNeeded(atOnce);
  if (needed <= limit) return {};
  return QStringLiteral("%1 needs about %2 open files; the limit is %3").arg(what).arg(needed).arg(limit);
}

}  // namespace cli
