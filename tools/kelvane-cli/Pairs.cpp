#include "Pairs.h"

#include "BatchFile.h"
#include "CheckCommand.h"
#include "ExitCode.h"
#include "Interrupt.h"

#include "platform/SessionLog.h"

#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

namespace cli {

std::optional<std::vector<batch::Pair>> TakePairs(const QString& file, Output& out, int* code) {
  QString path = file, shown = file;
  *code = kOtherFailure;
  // Standard input is read once into a file of our own, which is then checked like any other.
  QTemporaryFile fromInput;
  if (file == QLatin1String("-")) {
    shown = QStringLiteral("standard input");
    const bool opened = fromInput.open();
    if (!opened || !CopyStandardInput(fromInput, [] { return interrupt::Requested(); })) {
      if (interrupt::Requested()) {
        *code = kInterrupted;
        return std::nullopt;
      }
      out.Error(QStringLiteral("batch file from standard input: cannot be read: %1")
                    .arg(opened ? QString::fromLocal8Bit(std::strerror(errno)) : fromInput.errorString()));
      return std::nullopt;
    }
    path = fromInput.fileName();
  } else if (const QString problem = FileProblem(path, shown); !problem.isEmpty()) {
    out.Error(problem);
    sessionlog::Write(QStringLiteral("message: ") + problem);
    return std::nullopt;
  }
  // Checked whole before any PCS is connected to: a fault in the file writes nothing anywhere.
  batch::BatchFile checked = ReadCheckedFile(path, shown, out);
  if (!checked.Good()) {
    *code = checked.opened ? kBadFile : kOtherFailure;
    return std::nullopt;
  }
  return std::move(checked.pairs);
}

}  // namespace cli
