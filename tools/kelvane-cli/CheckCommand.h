#pragma once
// kelvane-cli check: the batch parameter file checked as "batch" checks it, without a PCS.

#include "Output.h"

#include "batch/BatchFile.h"

#include <QString>

namespace cli {

// Reads and checks the batch file at `path`; a fault is reported through `out` (and the
// session log) as "<name> line N: what is wrong", or "<name>: No database added".
batch::BatchFile ReadCheckedFile(const QString& path, const QString& name, Output& out);

// Prints the pairs of the file as they will be written, one per line; the exit status (2 for
// a file with a fault, 1 for one that cannot be opened).
int RunCheckCommand(const QString& path, Output& out);

}  // namespace cli
