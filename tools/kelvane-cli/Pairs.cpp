#include "Pairs.h"

#include "BatchFile.h"

#include "batch/BatchRun.h"
#include "platform/Exception.h"

namespace cli {

std::optional<std::vector<batch::RegisterPair>> LoadPairs(const QString& path, QString* failure) {
  *failure = FileProblem(path);
  if (!failure->isEmpty()) return std::nullopt;
  CStdioFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) {
    *failure = QStringLiteral("cannot be opened");
    return std::nullopt;
  }
  std::vector<batch::RegisterPair> pairs;
  try {
    batch::RegisterPair pair;
    while (batch::ReadPair(file, pair.registerLine, pair.valueLine)) pairs.push_back(pair);
  } catch (CException* e) {
    *failure = e->GetErrorMessage();
    e->Delete();
    return std::nullopt;
  }
  return pairs;
}

}  // namespace cli
