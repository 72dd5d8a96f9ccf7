/*
 * Takes a snapshot of the registers named in a batch file from each PCS. The options and the file
 * are checked and the output places planned before RunOnEachPcs starts, so a bad argument or file
 * ends the command without contacting a PCS. Each PCS then fills its own PcsResult, from which
 * both the JSON results and the closing table are made. The pairs and targets are only read during
 * the run; the progress counter is the one value that the parallel readers change together.
 */
#include "ReadCommand.h"

#include "ExitCode.h"
#include "Pairs.h"
#include "PcsRunner.h"
#include "SnapshotPlan.h"

#include <atomic>

namespace cli {

CLI::App* AddReadCommand(CLI::App& app, ReadOptions& options) {
  CLI::App* command = app.add_subcommand(
      "read", "Read the registers that a batch parameter file names from each PCS into a batch file of their values");
  command->footer(R"(The snapshot has the form of a batch file, which `batch` writes back as it is.
Example:
  kelvane-cli read --pcs 127.0.1.1 --file site.ini --out before.ini)");
  command->add_option("--pcs", options.pcs, "PCS to read from (dotted IPv4, one or more, required)")
      ->required()
      ->check(CLI::ValidIPV4)
      ->option_text("ADDRESS...");
  command->add_option("--file", options.file, "The batch parameter file whose registers are read (required)")
      ->required()
      ->option_text("FILE");
  command
      ->add_option("--out", options.out,
                   "The snapshot's file, - for standard output; with several PCS a folder with one file "
                   "ADDRESS.ini per PCS (default: ADDRESS.ini in the current folder). A file there is replaced, "
                   "never through a symbolic link, never the batch file")
      ->option_text("PATH");
  command
      ->add_option("--parallel", options.parallel,
                   "PCS read at once, 1 to 1024, each on its own connection (default 1)")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  return command;
}

int RunReadCommand(const ReadOptions& options, Output& out) {
  QStringList pcs;
  for (const std::string& address : options.pcs) pcs << QString::fromStdString(address);
  const QString file = QString::fromStdString(options.file);
  const QString where = QString::fromStdString(options.out);
  // Standard output can carry just one stream: two snapshots would run into each other, and JSON
  // lines would end up inside the snapshot.
  if (where == QLatin1String("-") && (pcs.size() > 1 || out.Json())) {
    out.Error(pcs.size() > 1 ? QStringLiteral("--out - takes the snapshot of one PCS")
                             : QStringLiteral("--out - and --json would both write to standard output"));
    return kUsage;
  }
  // The snapshot alone goes to standard output.
  if (where == QLatin1String("-")) out.TextToStandardError();

  int code = kDone;
  // TakePairs sets `code` to the reason when it returns nothing, for example kInterrupted after
  // Ctrl-C while standard input was being read.
  const std::optional<std::vector<batch::Pair>> pairs = TakePairs(file, out, &code);
  if (!pairs) return code;
  const std::optional<std::vector<SnapshotTarget>> targets = PlanReadSnapshots(pcs, where, file, out);
  if (!targets) return kUsage;
  const auto registers = static_cast<std::int64_t>(pairs->size());
  // Atomic because up to `parallel` readers add to it. The total covers all PCS: 300 registers
  // from 2 PCS count up to 600, not twice to 300.
  std::atomic<std::int64_t> read{0};
  const std::vector<PcsResult> results = RunOnEachPcs(
      pcs, options.parallel, out,
      [&](PcsResult& r, PcsLink& link) {
        // The targets are looked up by the position of the address in `pcs`, so PlanReadSnapshots
        // must return them in that same order.
        const SnapshotTarget& target = (*targets)[static_cast<std::size_t>(pcs.indexOf(r.address))];
        const bool taken = TakeSnapshot(*pairs, link, target, r, out,
                                        [&] { out.Progress(++read, registers * pcs.size(), ProgressUnit::Pairs); });
        r.done = r.read;
        // After a failed snapshot the success fields below are left alone, but `done` already
        // holds the registers read so far, for the summary.
        if (!taken) return;
        r.outcome = target.StandardOutput() ? QStringLiteral("standard output") : target.path;
        r.word = QStringLiteral("complete");
        r.code = kDone;
      },
      [&](const PcsResult& r) {
        QJsonObject result = r.pair;
        result.insert("pcs", r.address);
        result.insert("registers_read", r.read);
        result.insert("registers", static_cast<qint64>(registers));
        result.insert("outcome", r.word);
        result.insert("message", r.outcome);
        result.insert("exit", r.code);
        out.Result(QStringLiteral("read"), result);
      });

  PrintSummary(results, QStringLiteral("REGISTERS"), registers, false, QStringLiteral("SNAPSHOT"), out);
  return Summarize(
      results, out,
      {{"command", "read"}, {"pcs", static_cast<int>(results.size())}, {"registers", static_cast<qint64>(registers)}});
}

}  // namespace cli
