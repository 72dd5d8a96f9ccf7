/*
 * Defines the `read` subcommand and carries it out in one of two modes: a snapshot of the
 * registers a batch file names, or a quick look at a run of registers. Both modes become a list of
 * pairs, so the same reading code serves them, and a first register of 0 or more selects the quick
 * look. Running it goes from the checks on the output, through planning the snapshots and taking
 * the pairs, to the work on the PCS in parallel and the final table and status. The PCS threads
 * share one atomic count of registers read.
 */
#include "ReadCommand.h"

#include "ExitCode.h"
#include "OptionChecks.h"
#include "Pairs.h"
#include "PcsRunner.h"
#include "SnapshotPlan.h"

#include <QFileInfo>

#include <atomic>

namespace cli {

namespace {

constexpr int kLastRegister = 65535;

// The registers of a quick look as pairs, so that they are read as a snapshot's are.
std::vector<batch::Pair> RegisterRun(int first, int count) {
  // The value 0 is only a filler, as these pairs are used for reading. First 4100 with count 3
  // gives 4100, 4101 and 4102; the option checks have already kept the end within 65535.
  std::vector<batch::Pair> pairs;
  for (int reg = first; reg < first + count; ++reg) pairs.push_back({0, QString::number(reg), reg, 0});
  return pairs;
}

}  // namespace

// The parser keeps references to `options`, both in the bound options and in the final callback,
// so the object must outlive the parsing.
CLI::App* AddReadCommand(CLI::App& app, ReadOptions& options) {
  CLI::App* command = app.add_subcommand(
      "read",
      "Read registers of each PCS: those a batch file names, into a snapshot, or a run of them onto the screen");
  command->footer(R"(The snapshot has the form of a batch file, which `batch` writes back as it is.
Examples:
  kelvane-cli read --pcs 127.0.1.1 --file site.ini --out before.ini
  kelvane-cli read --pcs 127.0.1.1 --register 4100 --count 10)");
  AddPcsOptions(command, options.pcs, "PCS to read from", true);
  CLI::Option* file =
      command->add_option("--file", options.file, "The batch parameter file whose registers are read into a snapshot")
          ->option_text("FILE");
  // The exclusions here and on --out, together with --count needing --register, keep the two modes
  // from being mixed on one command line.
  CLI::Option* first = command
                           ->add_option("--register", options.first,
                                        "Instead of a file: the first register to show, 0 to 65535 (4100 = 500)")
                           ->check(CLI::Range(0, kLastRegister))
                           ->excludes(file)
                           ->option_text("REGISTER");
  command->add_option("--count", options.count, "Registers to show from --register on (default 1)")
      ->check(CLI::Range(1, kLastRegister + 1))
      ->needs(first)
      ->option_text("N");
  command
      ->add_option("--out", options.out,
                   "The snapshot's file, - for standard output; with several PCS a folder with one file "
                   "ADDRESS.ini per PCS (default: ADDRESS.ini in the current folder). A file there is replaced, "
                   "never through a symbolic link, never the batch file")
      ->excludes(first)
      ->option_text("PATH");
  command
      ->add_option("--parallel", options.parallel,
                   "PCS read at once, 1 to 1024, each on its own connection (default 1)")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  // These checks involve several options at once, so they wait until parsing is over. A negative
  // `first` means --register was not given. The end is inclusive: 65526 with count 10 ends at
  // 65535 and passes, while 65527 is refused.
  command->final_callback([&options] {
    if (options.file.empty() && options.first < 0) throw CLI::RequiredError("--file or --register");
    if (options.first >= 0 && options.first + options.count - 1 > kLastRegister)
      throw CLI::ValidationError("--count", "the last register would be past 65535");
  });
  return command;
}

// Returns the exit status. A failure before the PCS are started returns directly, without a table,
// and its cause has been reported by then.
int RunReadCommand(const ReadOptions& options, Output& out) {
  QStringList pcs;
  for (const std::string& address : options.pcs.addresses) pcs << QString::fromStdString(address);
  out.Summary({{"pcs", static_cast<int>(pcs.size())}});
  const QString file = QString::fromStdString(options.file);
  const QString where = QString::fromStdString(options.out);
  const bool look = options.first >= 0;
  // Standard output can hold just one snapshot and nothing beside it, so several PCS or the JSON
  // objects rule it out.
  if (where == QLatin1String("-") && (pcs.size() > 1 || out.Json())) {
    out.Error(pcs.size() > 1 ? QStringLiteral("--out - takes the snapshot of one PCS")
                             : QStringLiteral("--out - and --json would both write to standard output"));
    return kUsage;
  }
  // The snapshot alone goes to standard output.
  if (where == QLatin1String("-")) out.TextToStandardError();

  // The snapshots are planned before the batch file is opened: on Windows a file that standard
  // output was sent into is open for writing, and our reading, which shares it with no writer,
  // would fail on it before the plan could name the cause.
  std::optional<std::vector<SnapshotTarget>> targets;
  if (!look) {
    targets = PlanReadSnapshots(pcs, where, file, out);
    if (!targets) return kUsage;
  }
  // TakePairs overwrites this when it fails; a quick look has its pairs at once and leaves it
  // alone.
  int code = kDone;
  const std::optional<std::vector<batch::Pair>> pairs =
      look ? std::optional(RegisterRun(options.first, options.count)) : TakePairs(file, out, &code);
  if (!pairs) return code;
  const auto registers = static_cast<std::int64_t>(pairs->size());
  // Counts over all PCS, so the progress line shows the whole command: 3 PCS with 100 registers to
  // read count up to 300.
  std::atomic<std::int64_t> read{0};
  const std::vector<PcsResult> results = RunOnEachPcs(
      pcs,
      {options.parallel, static_cast<std::uint16_t>(options.pcs.port), static_cast<std::uint8_t>(options.pcs.unit)},
      out,
      [&](PcsResult& r, PcsLink& link) {
        // Called on the PCS's own thread for every register read. A snapshot only moves the shared
        // progress on, while a quick look prints the value, with the address in front when several
        // PCS could mix their lines.
        const RegisterRead registerRead = [&](const batch::Pair& pair, std::uint16_t value) {
          if (!look) {
            out.Progress(++read, registers * pcs.size(), ProgressUnit::Registers);
            return;
          }
          // A quick look's own lines show how far it got.
          const QString text = QStringLiteral("%1 = %2").arg(pair.registerNumber).arg(value);
          out.Event(QStringLiteral("register"),
                    pcs.size() > 1 ? QStringLiteral("PCS %1: %2").arg(r.address, text) : text,
                    {{"pcs", r.address}, {"register", pair.registerNumber}, {"value", int(value)}});
        };
        // The targets are looked up by the address's position in `pcs`, so the plan has to be in
        // that order. In a quick look `targets` is empty and must not be dereferenced; the null
        // pointer is not used there either.
        const SnapshotTarget* target = look ? nullptr : &(*targets)[static_cast<std::size_t>(pcs.indexOf(r.address))];
        const bool taken = look ? ReadRegisters(*pairs, link, r, registerRead).has_value()
                                : TakeSnapshot(*pairs, link, *target, r, out, registerRead);
        // Set before the failure check, so that the table shows how far a failed PCS got, such as
        // 40/300. On failure the outcome, word and code have already been set by the reading
        // function.
        r.done = r.read;
        if (!taken) return;
        const QString done = QString::fromStdString(Counted(r.read, "register")) + QStringLiteral(" read");
        if (look) {
          r.outcome = done;
        } else {
          const QString shown =
              target->StandardOutput() ? QStringLiteral("standard output") : QFileInfo(target->path).absoluteFilePath();
          r.outcome = QStringLiteral("%1 into %2").arg(done, shown);
          // Left empty for standard output, and then the result object has no "file" member.
          r.file = target->StandardOutput() ? QString() : shown;
        }
        r.word = QStringLiteral("complete");
        r.code = kDone;
      },
      [&](const PcsResult& r) {
        // Starts from the failed pair, so that its register, value and any code from the PCS stand
        // beside the members added here. After a success it is normally empty.
        QJsonObject result = r.pair;
        result.insert("pcs", r.address);
        result.insert("registers_read", r.read);
        result.insert("registers", static_cast<qint64>(registers));
        result.insert("outcome", r.word);
        result.insert("message", r.outcome);
        result.insert("exit", r.code);
        if (!r.file.isEmpty()) result.insert("file", r.file);
        out.Result(QStringLiteral("read"), result);
      });

  // A quick look at one PCS has said everything in its lines.
  if (!look || pcs.size() > 1)
    PrintSummary(results, QStringLiteral("REGISTERS"), registers, false, QStringLiteral("OUTCOME"), out);
  // Comes after the table, since the interruption notice points back to it. Here "registers" is
  // the number per PCS, not the total over all of them.
  return Summarize(results, out, {{"registers", static_cast<qint64>(registers)}});
}

}  // namespace cli
