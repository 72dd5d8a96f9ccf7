#pragma once
// The batch parameter file read through and checked whole before the first request, so that
// a file with a fault writes nothing at all rather than leaving a PCS half configured.

#include "platform/LineReader.h"
#include "platform/Types.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace batch {

// One register/value pair as it will be written.
struct Pair {
  int line = 0;  // the register line's number, counted from 1
  // The register line as read, without its line end, cut as messages show it (ShownRegister).
  CString registerLine;
  std::int32_t registerNumber = 0;
  std::int32_t value = 0;
};

// The pairs of a batch file, or what is wrong with it.
struct BatchFile {
  std::vector<Pair> pairs;  // every pair when `error` is empty, else those before the fault
  // Empty for a good file; otherwise one message naming the file and, for a fault in its
  // text, the line: "default.ini line 7: no number".
  QString error;
  bool opened = true;  // false when the file could not be opened at all ("No database added")
  bool Good() const { return error.isEmpty(); }
};

// The longest line that a batch file may have, in bytes without its line end.
constexpr std::size_t kMaxLineBytes = 4096;
// The most pairs that a batch file may have: a PCS has no more registers than that. With the
// line bound it keeps the memory that a file of any size takes within a few MiB.
constexpr std::size_t kMaxPairs = 65536;

// Checks the lines that `source` gives (split as CStdioFile splits text) and shows the file
// as `name` in the message. Each line is read as atoi reads it; text after the number is
// allowed ("100 kW", "100kW", "500;comment") as long as the first word holds no further
// digits. A line is wrong when it has no leading number, when its first word runs on into
// more digits after another character ("41l8", "0x1004", "1e3", "12.5", "1,000": 'is not a
// number'), when its number is outside 0..65535, or when it is longer than kMaxLineBytes. A
// register line without a value line after it is wrong too, and so is a register line past
// kMaxPairs pairs. Blank lines at the very end of the file are its end; a blank line before a
// later number is a line without a number. Reads no further than the first fault.
BatchFile CheckBatchLines(const QString& name, const LineReader::Source& source);

// Opens the file at `path` (never waiting on a FIFO) and checks it, shown as `name`. A file
// that is not a regular file gives "<name> is not a regular file" without being read; one
// that cannot be opened gives NoDatabaseMessage() with `opened` false; a read error gives its
// report. Opened with `flags` (CFile sharing flags; not shared by default).
BatchFile ReadBatchFile(const QString& path, const QString& name, UINT flags = 0);

// "<name> is not a regular file"
QString NotRegularFileMessage(const QString& name);

}  // namespace batch
