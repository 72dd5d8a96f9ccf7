#pragma once
// The exit status of kelvane-cli. 0 only when everything asked for was done and confirmed;
// with several failures, the code of the first failing PCS or target in command-line order
// (targets in the order in which they joined), except that an interruption always gives 130.

#include <vector>

namespace cli {

enum ExitCode : int {
  kDone = 0,
  kOtherFailure = 1,   // file unreadable, server cannot start, password setting missing, ...
  kUsage = 2,          // the command line is wrong
  kBadFile = 2,        // the batch file has a fault (nothing was written)
  kConnectFailed = 3,  // a PCS could not be connected to within its time
  kRefused = 4,        // the PCS refused a pair (not in remote mode, wrong register, out of range, ...)
  kNoReply = 5,        // no reply, an invalid reply, or the link was lost
  kTargetLost = 6,     // a firmware target was lost during the transfer
  kTooFewTargets = 7,  // fewer targets joined than were asked for
  kNotKept = 8,        // a confirmed write read back another value (batch --verify)
  kInterrupted = 130,  // Ctrl-C (SIGINT) or SIGTERM
};

// The program's status from the codes of its PCS and targets, in order.
inline int FirstFailure(const std::vector<int>& codes, bool interrupted) {
  if (interrupted) return kInterrupted;
  for (const int code : codes)
    if (code != kDone) return code;
  return kDone;
}

}  // namespace cli
