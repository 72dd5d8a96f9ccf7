#pragma once
// What kelvane-cli prints. For people: one line per event on standard output and, when
// standard error is a terminal, a live progress line there. For programs (--json): one JSON
// object per line on standard output, for each event and for each result, and nothing else.
// Thread-safe: the PCS of a parallel batch report through the same object.

#include "Progress.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace cli {

class Output {
public:
  Output(bool json, bool progressLine);

  bool Json() const { return m_json; }

  // One event or result: `text` for people (nothing when empty), `object` for programs (its
  // "event" or "result" member names it).
  void Event(const QString& text, const QJsonObject& object);
  // A line for people only (tables, the final word).
  void Text(const QString& text);
  // An error for people on standard error; for programs an "error" event.
  void Error(const QString& text);

  // The progress line, redrawn at most ten times a second.
  void Progress(std::int64_t done, std::int64_t total, ProgressUnit unit);
  // Takes the progress line away.
  void EndProgress();

private:
  void PrintLocked(std::FILE* stream, const QString& line);
  void ClearLocked();

  const bool m_json;
  const bool m_progressLine;
  std::mutex m_mutex;
  std::optional<std::chrono::steady_clock::time_point> m_started;
  std::chrono::steady_clock::time_point m_drawn{};
  bool m_shown = false;
};

}  // namespace cli
