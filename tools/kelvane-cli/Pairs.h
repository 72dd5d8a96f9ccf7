#pragma once
// The pairs of a batch parameter file, for the commands that need them all before they start.

#include "batch/CheckedBatch.h"

#include <QString>

#include <optional>
#include <vector>

namespace cli {

// Every pair of the file at `path`, in order; nullopt with the reason in *failure when the
// file cannot be opened or read. The one place where the commands read a batch file.
std::optional<std::vector<batch::RegisterPair>> LoadPairs(const QString& path, QString* failure);

}  // namespace cli
