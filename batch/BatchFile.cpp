#include "batch/BatchFile.h"

#include "batch/BatchProtocol.h"
#include "platform/StdioFile.h"

#include <string>
#include <string_view>

namespace batch {

namespace {

// The leading number of a line as atoi finds it (sign and digits), empty when there is none.
std::string_view LeadingNumber(std::string_view line) {
  std::size_t begin = 0;
  while (begin < line.size() && IsAtoiSpace(line[begin])) ++begin;
  std::size_t end = begin;
  if (end < line.size() && (line[end] == '+' || line[end] == '-')) ++end;
  const std::size_t digits = end;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return end == digits ? std::string_view() : line.substr(begin, end - begin);
}

// The first word of a line whose leading number runs on into more digits after another
// character ("41l8", "0x1004", "12.5", "1,000"): a typo or a notation that atoi would cut
// short, so the pair would reach another register or carry another value. Empty when the
// number ends the word or only other characters follow it ("100kW", "500;comment").
std::string_view NumberRunningOn(std::string_view line, std::string_view number) {
  const std::size_t begin = static_cast<std::size_t>(number.data() - line.data());
  std::size_t end = begin + number.size();
  bool digits = false;
  for (; end < line.size() && !IsAtoiSpace(line[end]); ++end) digits = digits || (line[end] >= '0' && line[end] <= '9');
  return digits ? line.substr(begin, end - begin) : std::string_view();
}

bool IsBlank(std::string_view line) {
  for (const char c : line)
    if (!IsAtoiSpace(c)) return false;
  return true;
}

QString LineFault(const QString& name, int line, const QString& what) {
  return QStringLiteral("%1 line %2: %3").arg(name, QString::number(line), what);
}

}  // namespace

BatchFile CheckBatchLines(const QString& name, const LineReader::Source& source) {
  BatchFile file;
  LineReader reader;
  reader.Start(true);
  std::string bytes;
  int lineNumber = 0;
  int firstBlank = 0;  // the first of the blank lines since the last number, 0 when none
  Pair pending;        // a register line waiting for its value line (line 0: none)
  while (reader.ReadLine(bytes, source, kMaxLineBytes)) {
    ++lineNumber;
    if (bytes.size() > kMaxLineBytes) {
      file.error = LineFault(name, lineNumber, QStringLiteral("longer than %1 bytes").arg(kMaxLineBytes));
      return file;
    }
    if (IsBlank(bytes)) {
      if (firstBlank == 0) firstBlank = lineNumber;
      continue;
    }
    if (firstBlank != 0) {
      file.error = LineFault(name, firstBlank, QStringLiteral("no number"));
      return file;
    }
    if (pending.line == 0 && file.pairs.size() == kMaxPairs) {
      file.error = LineFault(name, lineNumber, QStringLiteral("more than %1 pairs").arg(kMaxPairs));
      return file;
    }
    const std::string_view number = LeadingNumber(bytes);
    if (number.empty()) {
      file.error = LineFault(name, lineNumber, QStringLiteral("no number"));
      return file;
    }
    if (const std::string_view word = NumberRunningOn(bytes, number); !word.empty()) {
      const QString shown = ShownRegister(CStdioFile::DecodeLine(std::string(word)));
      file.error = LineFault(name, lineNumber, QStringLiteral("\"%1\" is not a number").arg(shown));
      return file;
    }
    const std::int32_t value = ParseAtoi(bytes);
    if (value < 0 || value > 0xFFFF) {
      const QString written = QString::fromLatin1(number.data(), static_cast<qsizetype>(number.size()));
      file.error = LineFault(name, lineNumber, ShownRegister(written) + QStringLiteral(" is outside 0..65535"));
      return file;
    }
    if (pending.line == 0) {
      // Kept only as far as messages show it, so that memory stays bounded by the pairs.
      pending = {lineNumber, ShownRegister(CStdioFile::DecodeLine(bytes)), value, 0};
    } else {
      pending.value = value;
      file.pairs.push_back(pending);
      pending = {};
    }
  }
  if (pending.line != 0)
    file.error =
        LineFault(name, pending.line, QStringLiteral("register %1 has no value line").arg(pending.registerNumber));
  return file;
}

BatchFile ReadBatchFile(const QString& path, const QString& name, UINT flags) {
  BatchFile file;
  CFile raw;
  if (!raw.Open(path, flags | CFile::typeBinary)) {
    file.opened = false;
    file.error = NoDatabaseMessage();
    return file;
  }
  if (!raw.IsRegularFile()) {
    file.error = NotRegularFileMessage(name);
    return file;
  }
  try {
    // Bytes as the system gives them; the line reader does the text rules.
    return CheckBatchLines(name, [&raw](char* buffer, std::size_t capacity) {
      return static_cast<std::size_t>(raw.Read(buffer, static_cast<UINT>(capacity)));
    });
  } catch (CException* e) {
    file.error = e->GetErrorMessage();
    e->Delete();
    return file;
  }
}

QString NotRegularFileMessage(const QString& name) { return QStringLiteral("%1 is not a regular file").arg(name); }

}  // namespace batch
