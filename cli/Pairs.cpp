#include "Pairs.h"

#include "BatchFile.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "StandardStreams.h"

#include "platform/File.h"
#include "platform/SessionLog.h"

#include <cstring>

namespace cli {

namespace {

// Reports the fault of `file` through `out` (and the session log) as "<name> line N: what is
// wrong", or "<name>: No database added".
void ReportFault(const batch::BatchFile& file, const QString& name, Output& out) {
  const QString message = file.opened ? file.error : QStringLiteral("%1: %2").arg(name, file.error);
  out.Error(message);
  sessionlog::Write(QStringLiteral("message: ") + message);
}

}  // namespace

std::optional<std::vector<batch::Pair>> TakePairs(const QString& file, Output& out, int* code) {
  *code = kOtherFailure;
  batch::BatchFile checked;
  QString shown = file;
  if (file == QLatin1String("-")) {
    // Read as it comes, like a file: the lines are checked one by one, so memory stays
    // bounded however much arrives, and a fault ends the reading there.
    shown = QStringLiteral("standard input");
    int error = 0;
    checked = batch::CheckBatchLines(shown, [&error](char* buffer, std::size_t capacity) {
      return stdstreams::ReadStandardInput(
          buffer, capacity, [] { return interrupt::Requested(); }, &error);
    });
    if (interrupt::Requested()) {
      *code = kInterrupted;
      return std::nullopt;
    }
    if (error != 0) {
      const QString text = QStringLiteral("batch file from standard input: cannot be read: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(error)));
      out.Error(text);
      sessionlog::Write(QStringLiteral("message: ") + text);
      return std::nullopt;
    }
  } else if (const QString problem = FileProblem(file, shown); !problem.isEmpty()) {
    out.Error(problem);
    sessionlog::Write(QStringLiteral("message: ") + problem);
    return std::nullopt;
  } else {
    // Shared for reading, so that another run of the tool may read the same file side by side.
    checked = batch::ReadBatchFile(file, shown, CFile::modeRead | CFile::shareDenyWrite);
  }
  // Checked whole before any PCS is connected to: a fault in the file writes nothing anywhere.
  if (!checked.Good()) {
    ReportFault(checked, shown, out);
    *code = checked.opened ? kBadFile : kOtherFailure;
    return std::nullopt;
  }
  return std::move(checked.pairs);
}

}  // namespace cli
