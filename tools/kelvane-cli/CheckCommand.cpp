/*
 * Reads a batch parameter file, reports a fault in it and otherwise lists its pairs.
 * ReadCheckedFile also serves the batch command, so both judge and report a file in the same way.
 * It returns the file even when there is a fault, so a caller must test Good() before using the
 * pairs.
 */
#include "CheckCommand.h"

#include "BatchFile.h"
#include "ExitCode.h"
#include "OptionChecks.h"

#include "platform/File.h"
#include "platform/SessionLog.h"

namespace cli {

batch::BatchFile ReadCheckedFile(const QString& path, const QString& name, Output& out) {
  // Shared for reading, so that another run of the tool may read the same file side by side.
  batch::BatchFile file = batch::ReadBatchFile(path, name, CFile::modeRead | CFile::shareDenyWrite);
  if (file.Good()) return file;
  // Once the file was opened, the error text names the file itself; an open failure does not, so
  // the name is put in front.
  const QString message = file.opened ? file.error : QStringLiteral("%1: %2").arg(name, file.error);
  out.Error(message);
  sessionlog::Write(QStringLiteral("message: ") + message);
  return file;
}

int RunCheckCommand(const QString& path, Output& out) {
  // Each way out of the command goes through here, so the summary is given exactly once whatever
  // the status.
  const auto ended = [&out](int code) {
    out.Summary({{"command", "check"}, {"exit", code}});
    return code;
  };
  if (const QString problem = FileProblem(path, path); !problem.isEmpty()) {
    out.Error(problem);
    return ended(kOtherFailure);
  }
  const batch::BatchFile file = ReadCheckedFile(path, path, out);
  if (!file.Good()) return ended(file.opened ? kBadFile : kOtherFailure);
  for (const batch::Pair& pair : file.pairs)
    out.Event(QStringLiteral("pair_read"),
              QStringLiteral("line %1: register %2 = %3").arg(pair.line).arg(pair.registerNumber).arg(pair.value),
              {{"line", pair.line}, {"register", pair.registerNumber}, {"value", pair.value}});
  out.Text(QStringLiteral("%1: %2").arg(
      path, QString::fromStdString(Counted(static_cast<long long>(file.pairs.size()), "pair"))));
  out.Result(QStringLiteral("check"),
             {{"file", path}, {"pairs", static_cast<int>(file.pairs.size())}, {"exit", kDone}});
  return ended(kDone);
}

}  // namespace cli
