#pragma once
// The batch file of kelvane-cli: what is wrong with it before a PCS is touched, and the words
// with which a batch ended.

#include "batch/BatchRun.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace cli {

// Why the file at `path`, shown as `name`, cannot be read as a batch file, as the message
// for the user: "batch file NAME: " and the system's words ("No such file or directory",
// "Permission denied", "Is a directory"), or "batch file NAME is not a regular file" (a FIFO,
// a device); empty when it can. Never waits.
QString FileProblem(const QString& path, const QString& name);

// Reads up to `capacity` bytes of standard input into `buffer`, as a source of the batch
// file's line reader, so that the input is never held whole. Returns 0 at its end, and also
// when it could not be read (`*error` holds the cause) or when `stopRequested` said so while
// it waited.
std::size_t ReadStandardInput(char* buffer, std::size_t capacity, const std::function<bool()>& stopRequested,
                              int* error);

// The fixed word of a batch's outcome for programs: complete, stopped, refused, no_reply,
// invalid_reply or link_lost.
QString OutcomeWord(const batch::BatchOutcome& outcome);

}  // namespace cli
