#pragma once
// What kelvane-cli prints. For people: one line per event on standard output and progress on
// standard error (a live line on a terminal, otherwise a plain line at every tenth of the work
// and at most once every 5 s). For programs (--json): one JSON object per line on standard
// output, for each event and each result and a last summary, and nothing else there.
// Thread-safe: the PCS of a parallel batch and the stall watch report through the same object.

#include "JsonLine.h"
#include "Progress.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

namespace cli {

enum class Verbosity {
  Quiet,    // errors only (and the JSON objects with --json)
  Normal,   // events, the summary and progress
  Verbose,  // also each confirmed pair and the targets' progress steps
};

class Output {
public:
  Output(bool json, Verbosity verbosity, bool terminal);

  bool Json() const { return m_json; }
  // From now on the lines for people go to standard error, so that standard output carries
  // only what the command writes there itself (a snapshot).
  void TextToStandardError();

  // An event: `text` for people (nothing when empty), the object {"type":"event",
  // "event":name, "time":..., fields...} for programs.
  void Event(const QString& name, const QString& text, const QJsonObject& fields = {});
  // An event whose text people see only with --verbose.
  void Detail(const QString& name, const QString& text, const QJsonObject& fields = {});
  // A result (one per PCS or target) for programs; people see the table or the events.
  void Result(const QString& name, const QJsonObject& fields);
  // Members of the last object for programs (added to those given before).
  void Summary(const QJsonObject& fields);
  // Ends the run: the last object for programs, the summary of `command` with the members
  // given to Summary and "exit": `code`, written once however the run ended. Returns `code`.
  int End(const QString& command, int code);
  // A line for people only (tables, the final word); not with --quiet.
  void Text(const QString& text);
  // Lines that belong together (a table), printed together, each escaped on its own.
  void Text(const QStringList& lines);
  // An error: for people on standard error (also with --quiet), for programs an "error" event.
  void Error(const QString& text);

  // The work done so far.
  void Progress(std::int64_t done, std::int64_t total, ProgressUnit unit);
  // Why the work does not move on (the stall countdown); empty when it moves again.
  void Waiting(const QString& why);
  // Takes the live progress line away.
  void EndProgress();

private:
  void Object(json::Type type, const QString& name, const QJsonObject& fields);
  void PrintLocked(std::FILE* stream, const QString& line);
  void ClearLocked();
  void DrawLocked(bool force);

  const bool m_json;
  const Verbosity m_verbosity;
  const bool m_terminal;
  std::mutex m_mutex;
  std::optional<std::chrono::steady_clock::time_point> m_started;
  std::optional<std::chrono::steady_clock::time_point> m_drawn;
  std::int64_t m_done = 0, m_total = 0;
  ProgressUnit m_unit = ProgressUnit::Bytes;
  QString m_waiting;
  QJsonObject m_summary;
  int m_shownTenth = 0;
  bool m_shown = false;        // a live line is on the terminal
  std::FILE* m_text = stdout;  // where the lines for people go
};

}  // namespace cli
