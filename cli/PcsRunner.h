#pragma once
// The PCS of a command, each on its own connection and thread, up to `parallel` at once, in
// command-line order: the connect rules, Ctrl-C before a PCS starts, and the report of a PCS
// that failed are the same for every command that works on PCS registers.

#include "Output.h"
#include "SnapshotPlan.h"

#include "batch/CheckedBatch.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace cli {

struct PcsResult {
  QString address;
  int done = 0;   // pairs written (batch), or registers read (read)
  int read = 0;   // registers read, a snapshot's, the looks before a write and the read-backs
  int equal = 0;  // pairs found to hold their value already
  bool started = false;
  QString outcome;   // the message that ended it, or what was done
  QString word;      // the outcome for programs: complete, refused, no_reply, ...
  int code = 0;      // its exit status
  QJsonObject pair;  // the register and value of the pair that failed, and the PCS's code
  QString file;      // the snapshot written, when one was
};

// Works on one connected PCS: sets the result's outcome, word and code. The link is closed
// after it.
using PcsJob = std::function<void(PcsResult&, PcsLink&)>;
// Told of each PCS that was started, once its job has ended (from its thread).
using PcsFinished = std::function<void(const PcsResult&)>;

// How the PCS of a command are worked on besides their addresses.
struct PcsReach {
  int parallel = 1;          // PCS at once
  std::uint16_t port = 502;  // TCP port of each connection
  std::uint8_t unit = 1;     // Modbus unit id of every request
};

std::vector<PcsResult> RunOnEachPcs(const QStringList& pcs, const PcsReach& reach, Output& out, const PcsJob& job,
                                    const PcsFinished& finished);

// Sets the result from a checked batch's outcome: its message, word and exit status; `done`
// when it is complete.
void TakeOutcome(PcsResult& r, const batch::CheckedOutcome& outcome, std::span<const batch::Pair> pairs,
                 const QString& done);

// Prints the failure of a PCS and writes it to the session log.
void ReportFailure(Output& out, const PcsResult& r);

// The summary table: PCS, COUNT (done of `total`), EQUAL when `showEqual`, and OUTCOME.
void PrintSummary(const std::vector<PcsResult>& results, const QString& count, std::int64_t total, bool showEqual,
                  const QString& outcome, Output& out);

// The program's status from the results, in command-line order; the last JSON object has
// `fields` and "exit".
int Summarize(const std::vector<PcsResult>& results, Output& out, QJsonObject fields);

// Told of each register read: the pair that named it and the value it holds.
using RegisterRead = std::function<void(const batch::Pair&, std::uint16_t)>;

// Reads every register that `pairs` name, in order, telling `registerRead` of each and
// counting it in the result's `read`. Sets the result on a failure and returns nullopt.
std::optional<std::vector<std::uint16_t>> ReadRegisters(std::span<const batch::Pair> pairs, PcsLink& link, PcsResult& r,
                                                        const RegisterRead& registerRead);

// Reads every register that `pairs` name into a batch file at `target` (written whole or not
// at all), telling `registerRead` of each register read and counting it in the result's
// `read`. Sets the result on a failure and returns false.
bool TakeSnapshot(std::span<const batch::Pair> pairs, PcsLink& link, const SnapshotTarget& target, PcsResult& r,
                  Output& out, const RegisterRead& registerRead);

}  // namespace cli
