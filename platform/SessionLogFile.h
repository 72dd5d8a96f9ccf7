#pragma once
// The system's part of the session log (SessionLog.h): where its file lies and how one line is
// appended to it. In platform/posix/SessionLogFile.cpp and platform/win32/SessionLogFile.cpp.

#include <QString>

#include <optional>
#include <string>

namespace sessionlog {

// Why a line could not be written: what stood in the way, and the system's words for it
// (empty when `what` says it all).
struct AppendFailure {
  const char* what;
  QString reason;
};

// Appends `line` to the file at `path` (creating its folders), moving the file to path + ".1"
// first when the line would take it beyond kSizeLimit. Other programs append to the same log:
// a lock is held across the size check, the rotation and the append, so that two of them never
// both rotate (the second would move a fresh log over the older one). The file is never opened
// through a symbolic link, nor when it is not a regular file, and a line written only in part
// is taken back. Not thread-safe: the caller holds its own lock.
std::optional<AppendFailure> AppendLine(const QString& path, const std::string& line);

}  // namespace sessionlog
