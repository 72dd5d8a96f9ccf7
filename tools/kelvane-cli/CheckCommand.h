#pragma once
// kelvane-cli check: the batch parameter file checked as "batch" checks it, without a PCS.

#include "Output.h"

#include "batch/BatchFile.h"

#include <QString>

namespace cli {

// Reads and checks the batch file at `path`, named `shown` in messages. A fault is reported
// through `out` and the session log: "<shown> line N: what is wrong", "<shown> is not a
// regular file", or for a file that cannot be opened "batch file <shown>: <the system's
// reason>".
batch::BatchFile ReadCheckedFile(const QString& path, const QString& shown, Output& out);

// Prints the pairs of the file as they will be written, one per line; the exit status (2 for
// a file with a fault, 1 for one that cannot be opened).
int RunCheckCommand(const QString& path, Output& out);

}  // namespace cli
