#pragma once
// A batch: the register/value pairs of a checked batch parameter file written over the PCS
// link one at a time, until the pairs end or a pair is not confirmed.

#include "batch/BatchFile.h"
#include "batch/BatchProtocol.h"
#include "batch/Exchange.h"
#include "batch/PcsLink.h"

#include <chrono>
#include <functional>
#include <vector>

namespace batch {

// The batch parameter file, in the current directory.
inline const char* const kBatchFile = ".//default.ini";
// The PCS gets at least this long between a confirmed reply and the next request.
inline constexpr auto kPause = std::chrono::milliseconds(100);

// What a running batch tells its owner.
struct BatchEvents {
  std::function<void(int pairsRead)> pairRead;            // a pair was taken; its exchange comes next
  std::function<void(int pairsConfirmed)> pairConfirmed;  // the PCS confirmed it; the pause comes next
  // Asked before each pair is read: true ends the batch there, with the pairs so far written.
  std::function<bool()> stopRequested;
};

struct BatchOutcome {
  int pairsRead = 0;
  int pairsConfirmed = 0;
  bool complete = true;                  // every pair was confirmed
  bool stopped = false;                  // stopRequested ended it before the last pair
  Exchange exchange = Exchange::Reply;   // of the pair that failed
  Verdict verdict = Verdict::Confirmed;  // of the pair that failed, when a reply came
  CString registerLine;                  // of the pair that failed, as read
  std::int32_t registerNumber = 0;       // of the pair that failed
  std::int32_t value = 0;                // of the pair that failed
  RefusalCode refusal;                   // of the pair that failed, when its reply refused it
};

// Writes `pairs` (of a file that CheckBatchLines found good) over the open `link`: the request
// of each pair, its reply judged against the value, then the pause. Stops at the first pair
// that is not confirmed; when that pair's exchanges are out of step (no reply that could be
// judged), the link is closed, so that a late answer is never taken for the reply to a later
// request.
BatchOutcome RunBatch(const std::vector<Pair>& pairs, PcsLink& link, const BatchEvents& events = {});

// The message that ends a batch: "Parameter setting complete", or what became of the pair
// that failed.
QString OutcomeMessage(const BatchOutcome& outcome);

// The session log's text for a batch that ended with `outcome`, on the PCS at `pcs`, from a
// file of `pairsInFile` pairs: "batch on PCS ADDR: N of M pairs written, OUTCOME", with
// "complete" or the message that ended it as OUTCOME.
QString BatchEvent(const QString& pcs, const BatchOutcome& outcome, int pairsInFile);
// The same for `pairsWritten` pairs and an outcome given as text.
QString BatchEvent(const QString& pcs, int pairsWritten, int pairsInFile, const QString& outcome);

}  // namespace batch
