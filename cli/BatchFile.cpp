/*
 * Tests a batch file by opening it and asking for its kind, without reading its content, and turns
 * the way a batch ended into one fixed word.
 */
#include "BatchFile.h"

#include "SystemFiles.h"

#include <cerrno>
#include <cstring>

namespace cli {

QString FileProblem(const QString& path, const QString& name) {
  // Without waiting: a FIFO that no one writes to must not hold the run.
  sysfiles::Handle file = sysfiles::kNoHandle;
  const auto reason = [&](int error) {
    return QStringLiteral("batch file %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
  };
  if (const int error = sysfiles::OpenForReading(path, false, &file); error != 0) return reason(error);
  sysfiles::Kind kind = sysfiles::Kind::Other;
  int error = sysfiles::KindOf(file, &kind);
  // A folder can get past the open, so it is given the system's own error here and reported like a
  // failed open.
  if (error == 0 && kind == sysfiles::Kind::Folder) error = EISDIR;
  // Closed before either return below, so no path leaks the handle.
  sysfiles::Close(file);
  if (error != 0) return reason(error);
  return kind == sysfiles::Kind::Regular ? QString()
                                         : QStringLiteral("batch file ") + batch::NotRegularFileMessage(name);
}

QString OutcomeWord(const batch::BatchOutcome& outcome) {
  if (outcome.complete) return QStringLiteral("complete");
  if (outcome.stopped) return QStringLiteral("stopped");
  // Looked at only for a batch neither complete nor stopped. A reply that did arrive leaves the
  // switch, and its verdict then decides between invalid_reply and refused.
  switch (outcome.exchange) {
    case batch::Exchange::NoReply: return QStringLiteral("no_reply");
    case batch::Exchange::Lost: return QStringLiteral("link_lost");
    case batch::Exchange::Invalid: return QStringLiteral("invalid_reply");
    case batch::Exchange::Reply: break;
  }
  return outcome.verdict == batch::Verdict::Invalid ? QStringLiteral("invalid_reply") : QStringLiteral("refused");
}

}  // namespace cli
