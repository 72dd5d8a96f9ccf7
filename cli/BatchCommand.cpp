/*
 * Writes the pairs of one batch file to each PCS given or, in a dry run, only compares them.
 * RunBatchCommand takes the pairs and plans the snapshot files before a BatchRun exists, so a
 * faulty file or backup path ends the command before the run starts. RunOnEachPcs then gets RunOne
 * to fill a PcsResult over a PcsLink, and Finished to report that result to the session log and
 * the output. Work on several PCS may overlap: the pairs and options are only read meanwhile, and
 * the shared progress counter is atomic.
 */
#include "BatchCommand.h"

#include "ExitCode.h"
#include "Interrupt.h"
#include "OptionChecks.h"
#include "Pairs.h"
#include "PcsRunner.h"
#include "SnapshotPlan.h"

#include "batch/BatchRun.h"
#include "platform/SessionLog.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace cli {

namespace {

// A path as a shell takes it back: as it is when it holds nothing a shell would read.
QString ShellWord(const QString& path) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./@%+=:,-]+$"));
  if (plain.match(path).hasMatch()) return path;
  // A single quote cannot stand inside single quotes, so it closes the quoting, adds an escaped
  // quote and opens the quoting again: it's.ini becomes 'it'\''s.ini'. The pattern needs at least
  // one character, so an empty path also ends up here and becomes ''.
  return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

class BatchRun {
public:
  BatchRun(const BatchOptions& options, const std::vector<batch::Pair>& pairs,
           const std::vector<SnapshotTarget>& backups, Output& out)
      : m_options(options), m_pairs(pairs), m_out(out) {
    // Entry i of backups belongs to PCS i of the command line. Without --backup the vector is
    // empty, nothing is inserted, and the lookup in RunOne then skips the snapshot.
    for (qsizetype i = 0; i < qsizetype(backups.size()) && i < options.pcs.size(); ++i)
      m_backups.insert(options.pcs[i], backups[static_cast<std::size_t>(i)]);
  }

  std::vector<PcsResult> Run() {
    return RunOnEachPcs(
        m_options.pcs, {m_options.parallel, m_options.port, m_options.unit}, m_out,
        [this](PcsResult& r, PcsLink& link) { RunOne(r, link); }, [this](const PcsResult& r) { Finished(r); });
  }

private:
  int Pairs() const { return static_cast<int>(m_pairs.size()); }
  bool Reads() const {
    return m_options.dryRun || m_options.skipUnchanged || m_options.verify || !m_options.backup.empty();
  }

  // Does the whole job for one PCS. The snapshot comes first because it must hold the registers as
  // they were before the first write. m_backups is only looked up here, never changed, so
  // overlapping calls need no lock for it.
  void RunOne(PcsResult& r, PcsLink& link) {
    QString snapshot;
    if (const auto backup = m_backups.constFind(r.address); backup != m_backups.cend()) {
      // No write happens when the snapshot cannot be taken whole.
      if (!TakeSnapshot(m_pairs, link, *backup, r, m_out, [](const batch::Pair&, std::uint16_t) {})) return;
      snapshot = backup->path;
    }
    QStringList rows;  // of a dry run
    batch::CheckedEvents events;
    // RunCheckedBatch calls this back with a report on a pair; r and rows are captured by
    // reference and outlive that call. r.done grows by written pairs only, while m_handled counts
    // each reported pair, written or not.
    events.pairDone = [&](const batch::PairReport& report) {
      if (m_options.dryRun) rows << DryRunRow(r, report);
      if (report.written) {
        ++r.done;
        const batch::Pair& pair = m_pairs[static_cast<std::size_t>(report.index)];
        m_out.Detail(QStringLiteral("pair"),
                     QStringLiteral("PCS %1: register %2 = %3 written (%4 of %5)")
                         .arg(r.address)
                         .arg(pair.registerNumber)
                         .arg(pair.value)
                         .arg(r.done)
                         .arg(QString::fromStdString(Counted(Pairs(), "pair"))),
                     {{"pcs", r.address},
                      {"register", pair.registerNumber},
                      {"value", pair.value},
                      {"pairs_written", r.done},
                      {"pairs", Pairs()}});
      }
      // The total covers all PCS: 40 pairs on 3 PCS make 120. The increment is atomic and yields
      // its own new value, so two overlapping runs do not pass the same count.
      m_out.Progress(++m_handled, static_cast<std::int64_t>(Pairs()) * m_options.pcs.size(), ProgressUnit::Pairs);
    };
    events.stopRequested = [] { return interrupt::Requested(); };
    const batch::CheckedOutcome outcome = batch::RunCheckedBatch(
        m_pairs, link,
        {.dryRun = m_options.dryRun, .skipUnchanged = m_options.skipUnchanged, .verify = m_options.verify}, events);
    // Added, not assigned: with a backup r has already been through TakeSnapshot, and a count it
    // holds must survive.
    r.read += outcome.read + outcome.readBack;
    TakeOutcome(r, outcome, m_pairs, CompleteText(outcome));
    // As lines of their own: the terminal escaping shows a line break inside a text as \x0a.
    if (m_options.dryRun && !rows.isEmpty())
      m_out.Text(QStringList{QStringLiteral("PCS %1, dry run (nothing written):").arg(r.address),
                             Row(QStringLiteral("REGISTER"), QStringLiteral("NOW"), QStringLiteral("TO WRITE"),
                                 QStringLiteral("CHANGE"))} +
                 rows);
    if (!snapshot.isEmpty() && !outcome.Complete()) {
      // The absolute path names the same file from whatever folder the command is run later. Both
      // texts go into one arg call, so a %1 or %2 inside the path stays as it is.
      const QString command = QStringLiteral("kelvane-cli batch --pcs %1 --file %2")
                                  .arg(r.address, ShellWord(QFileInfo(snapshot).absoluteFilePath()));
      m_out.Event(QStringLiteral("way_back"),
                  QStringLiteral("PCS %1: to write the snapshot back: %2").arg(r.address, command),
                  {{"pcs", r.address}, {"command", command}});
      sessionlog::Write(
          QStringLiteral("batch on PCS %1 stopped; its snapshot is written back by: %2").arg(r.address, command));
    }
  }

  // A negative width pads on the right, so the columns start at 0, 10, 18 and 28: widths 8, 6 and
  // 8 with two spaces after each. A longer text is not cut; it pushes the rest of its row along.
  static QString Row(const QString& reg, const QString& now, const QString& toWrite, const QString& change) {
    return QStringLiteral("%1  %2  %3  %4").arg(reg, -8).arg(now, -6).arg(toWrite, -8).arg(change);
  }

  // Gives the comparison twice: at once as an event with fields, and as a row that RunOne keeps
  // until the batch has ended, to print the table in one piece. *report.held is read without a
  // test, so call this only for a report that holds the value read.
  QString DryRunRow(const PcsResult& r, const batch::PairReport& report) {
    const batch::Pair& pair = m_pairs[static_cast<std::size_t>(report.index)];
    const std::int32_t value = pair.value;
    const QString change = report.changes ? QStringLiteral("changed") : QStringLiteral("same");
    m_out.Event(QStringLiteral("compared"), QString(),
                {{"pcs", r.address},
                 {"register", pair.registerNumber},
                 {"now", int(*report.held)},
                 {"to_write", value},
                 {"change", change}});
    return Row(QString::number(pair.registerNumber), QString::number(*report.held), QString::number(value), change);
  }

  // The pairs to change are found by subtraction: 10 pairs with 4 equal leave 6. That is right
  // only once the batch has gone through all pairs, so the text fits a complete outcome, though
  // RunOne builds it for any.
  QString CompleteText(const batch::CheckedOutcome& outcome) const {
    if (m_options.dryRun)
      return QStringLiteral("dry run: %1 to change, %2 already equal").arg(Pairs() - outcome.equal).arg(outcome.equal);
    if (m_options.skipUnchanged)
      return QStringLiteral("%1: %2 written, %3 already equal")
          .arg(batch::SettingCompleteMessage())
          .arg(outcome.written)
          .arg(outcome.equal);
    return batch::SettingCompleteMessage();
  }

  void Finished(const PcsResult& r) {
    const QString what = r.code == kDone ? QStringLiteral("complete") : r.outcome;
    sessionlog::Write(m_options.dryRun ? QStringLiteral("dry run on PCS %1: %2").arg(r.address, r.outcome)
                                       : batch::BatchEvent(r.address, r.done, Pairs(), what));
    // Starts from the fields already in r.pair; an insert below replaces one of the same name.
    // Counts that the chosen options do not call for are left out instead of given as 0, so a
    // plain batch has no registers_read.
    QJsonObject result = r.pair;
    result.insert("pcs", r.address);
    result.insert("pairs_written", r.done);
    if (Reads()) result.insert("registers_read", r.read);
    if (m_options.skipUnchanged || m_options.dryRun) result.insert("pairs_equal", r.equal);
    result.insert("pairs", Pairs());
    // A dry run that read every register has planned the batch; it has written nothing.
    result.insert("outcome", m_options.dryRun && r.code == kDone ? QStringLiteral("planned") : r.word);
    result.insert("message", r.outcome);
    result.insert("exit", r.code);
    m_out.Result(QStringLiteral("batch"), result);
  }

  // References, not copies: what they name must outlive the object. RunBatchCommand meets this by
  // running a temporary to its end within one statement.
  const BatchOptions& m_options;
  const std::vector<batch::Pair>& m_pairs;
  Output& m_out;
  QHash<QString, SnapshotTarget> m_backups;  // by PCS address
  std::atomic<std::int64_t> m_handled{0};
};

}  // namespace

// The parser writes straight into options, which must therefore live until parsing is over. The
// other three options each exclude --dry-run, but can be combined with one another.
void AddBatchLookOptions(CLI::App* batchCommand, BatchOptions& options) {
  CLI::Option* dryRun = batchCommand->add_flag(
      "--dry-run", options.dryRun, "Read each register and show what the batch would change; write nothing");
  batchCommand
      ->add_flag("--skip-unchanged", options.skipUnchanged,
                 "Read each register first and write only the pairs whose value differs")
      ->excludes(dryRun);
  batchCommand
      ->add_flag("--verify", options.verify,
                 "Read each register back after its write; another value stops the batch (exit 8)")
      ->excludes(dryRun);
  batchCommand
      ->add_option("--backup", options.backup,
                   "Before the first write, read the registers into this new batch file; in a folder (PATH/, or "
                   "with several PCS) a new file ADDRESS-YYYYMMDDTHHMMSSZ.ini per PCS. Nothing is ever replaced")
      ->excludes(dryRun)
      ->option_text("PATH");
}

int RunBatchCommand(const BatchOptions& options, Output& out) {
  out.Summary({{"pcs", static_cast<int>(options.pcs.size())}});
  int code = kDone;
  const std::optional<std::vector<batch::Pair>> pairs = TakePairs(options.file, out, &code);
  if (!pairs) return code;
  std::vector<SnapshotTarget> backups;
  if (!options.backup.empty()) {
    // One UTC time is taken here and passed for all PCS, instead of one time for each.
    const std::optional<std::vector<SnapshotTarget>> planned =
        PlanBackups(options.pcs, QString::fromStdString(options.backup), QDateTime::currentDateTimeUtc(), out);
    if (!planned) return kUsage;
    backups = *planned;
  }
  const std::vector<PcsResult> results = BatchRun(options, *pairs, backups, out).Run();
  PrintSummary(results, QStringLiteral("PAIRS"), static_cast<std::int64_t>(pairs->size()),
               options.skipUnchanged || options.dryRun, QStringLiteral("OUTCOME"), out);
  return Summarize(
      results, out,
      {{"command", "batch"}, {"pcs", static_cast<int>(results.size())}, {"pairs", static_cast<int>(pairs->size())}});
}

}  // namespace cli
