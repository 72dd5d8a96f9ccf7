#pragma once
// kelvane-cli check: the batch parameter file checked as "batch" checks it, without a PCS.

#include "Output.h"

#include <QString>

namespace cli {

// Prints the pairs of the file at `path` ("-": standard input) as they will be written, one
// per line; the exit status (2 for a file with a fault, 1 for one that cannot be read).
int RunCheckCommand(const QString& path, Output& out);

}  // namespace cli
