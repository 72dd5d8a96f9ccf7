#pragma once
// The pairs of a batch parameter file, for the commands that work on PCS registers: standard
// input taken for "-", the path looked at, and the file checked whole before any PCS is
// touched.

#include "Output.h"

#include "batch/BatchFile.h"

#include <QString>

#include <optional>
#include <vector>

namespace cli {

// Every pair of `file` ("-": standard input), in order. nullopt when there are none to work
// with: the reason has been reported through `out` (and the session log) and *code holds the
// exit status (2 for a fault in the file, 1 when it cannot be read, 130 when interrupted).
std::optional<std::vector<batch::Pair>> TakePairs(const QString& file, Output& out, int* code);

}  // namespace cli
