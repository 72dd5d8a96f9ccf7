#include "CheckCommand.h"

#include "BatchFile.h"
#include "ExitCode.h"

#include "platform/File.h"
#include "platform/SessionLog.h"

namespace cli {

batch::BatchFile ReadCheckedFile(const QString& path, const QString& shown, Output& out) {
  // Shared for reading, so that another run of the tool may read the same file side by side.
  batch::BatchFile file = batch::ReadBatchFile(path, shown, CFile::modeRead | CFile::shareDenyWrite);
  if (file.Good()) return file;
  QString message = file.error;
  if (!file.opened) {
    const QString reason = FileProblem(path);  // the open that failed without waiting fails here too
    message =
        QStringLiteral("batch file %1: %2").arg(shown, reason.isEmpty() ? QStringLiteral("cannot be opened") : reason);
  }
  out.Error(message);
  sessionlog::Write(QStringLiteral("message: ") + message);
  return file;
}

int RunCheckCommand(const QString& path, Output& out) {
  const batch::BatchFile file = ReadCheckedFile(path, path, out);
  const int code = file.Good() ? kDone : file.opened ? kBadFile : kOtherFailure;
  for (const batch::Pair& pair : file.pairs) {
    if (!file.Good()) break;
    out.Event(QStringLiteral("pair_checked"),
              QStringLiteral("line %1: register %2 = %3").arg(pair.line).arg(pair.registerNumber).arg(pair.value),
              {{"line", pair.line}, {"register", pair.registerNumber}, {"value", pair.value}});
  }
  out.Summary({{"command", "check"}, {"pairs", static_cast<int>(file.pairs.size())}, {"exit", code}});
  return code;
}

}  // namespace cli
