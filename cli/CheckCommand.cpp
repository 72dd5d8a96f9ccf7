/*
 * Takes the pairs through TakePairs, as the batch command does, and prints them with their line
 * numbers and count, without opening a link to a PCS.
 */
#include "CheckCommand.h"

#include "ExitCode.h"
#include "OptionChecks.h"
#include "Pairs.h"

namespace cli {

int RunCheckCommand(const QString& path, Output& out) {
  // Both ways out pass through here, so the summary carries the same code that is returned.
  const auto ended = [&out](int code) {
    out.Summary({{"command", "check"}, {"exit", code}});
    return code;
  };
  int code = kDone;
  const std::optional<std::vector<batch::Pair>> pairs = TakePairs(path, out, &code);
  if (!pairs) return ended(code);
  for (const batch::Pair& pair : *pairs)
    out.Event(QStringLiteral("pair_read"),
              QStringLiteral("line %1: register %2 = %3").arg(pair.line).arg(pair.registerNumber).arg(pair.value),
              {{"line", pair.line}, {"register", pair.registerNumber}, {"value", pair.value}});
  // Only the text for people is reworded; the result below keeps "-" as its file.
  const QString shown = path == QLatin1String("-") ? QStringLiteral("standard input") : path;
  out.Text(QStringLiteral("%1: %2").arg(
      shown, QString::fromStdString(Counted(static_cast<long long>(pairs->size()), "pair"))));
  out.Result(QStringLiteral("check"), {{"file", path}, {"pairs", static_cast<int>(pairs->size())}, {"exit", kDone}});
  return ended(kDone);
}

}  // namespace cli
