#pragma once
// A batch that looks before and after it writes: each register may be read first (to write
// only what differs, or to write nothing and show what would change) and read back after a
// confirmed write (to find a PCS that echoes a write and keeps the old value). With only reads
// it takes a snapshot of the registers that the pairs name.

#include "batch/BatchFile.h"
#include "batch/RegisterAccess.h"
#include "platform/StdioFile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace batch {

struct CheckedBatchOptions {
  bool dryRun = false;         // read each register and compare with its value; write nothing
  bool skipUnchanged = false;  // read each register first and write only a value that differs
  bool verify = false;         // read each register back after its write was confirmed
};

// What became of one pair.
struct PairReport {
  int index = 0;                      // in the pairs given
  std::optional<std::uint16_t> held;  // the value read before any write, when it was read
  bool changes = true;                // the value differs from `held` (true when not read)
  bool written = false;               // a write was confirmed (and kept, with verify)
};

struct CheckedEvents {
  std::function<void(const PairReport&)> pairDone;
  // Asked before each pair: true ends the batch there.
  std::function<bool()> stopRequested;
};

enum class CheckedFailure {
  None,
  Stopped,   // stopRequested ended it
  Read,      // a read before the pair's write (or instead of it) failed: `access` says how
  Write,     // a write was not confirmed: `access` says how
  ReadBack,  // the read-back of a confirmed write failed: `access` says how (counted written)
  NotKept,   // a confirmed write read back another value, `held`
};

struct CheckedOutcome {
  int written = 0;   // pairs whose write was confirmed (and kept, with verify, or not read back)
  int equal = 0;     // pairs that were read and found to hold their value already
  int read = 0;      // registers read before their pair's write, or instead of it
  int readBack = 0;  // registers read back after their write
  CheckedFailure failure = CheckedFailure::None;
  int failedPair = -1;  // index of the pair that failed
  Access access;        // of the access that failed
  std::uint16_t held = 0;

  bool Complete() const { return failure == CheckedFailure::None; }
};

// Handles every pair in order over the open `link` until one fails. After each confirmed
// write the PCS gets the batch's pause before the next request, its read-back included, so
// that a PCS that applies a write a moment after it echoed it is read back right; reads
// alone are not paced.
CheckedOutcome RunCheckedBatch(std::span<const Pair> pairs, PcsLink& link, const CheckedBatchOptions& options,
                               const CheckedEvents& events = {});

// The message of an outcome that failed, for kelvane-cli: "register 4101: the PCS refused 500
// (illegal data value)", "read 2 of 4 registers, then: reading register 4102: ...", "wrote 500
// to register 4102, then: reading it back: ...", the batch's messages of a write without a
// reply, "Stopped before the next pair", or "4101 holds 7 after writing 500". Empty when it
// is complete.
QString CheckedFailureMessage(const CheckedOutcome& outcome, std::span<const Pair> pairs);

// A batch file that writes `values` into the registers of `pairs` (one value each, in order):
// the register's number, then the value, each line ended by CR LF.
QByteArray SnapshotText(std::span<const Pair> pairs, std::span<const std::uint16_t> values);

}  // namespace batch
