/*
 * Sends a command's reports through one mutex, so that lines from several threads do not mix, and
 * chooses in each call between a JSON object on standard output and text filtered by verbosity.
 * Object and the functions ending in Locked expect the caller to hold that mutex. A progress line
 * may stand unfinished on standard error, and PrintLocked erases it before it writes another line.
 * Summary only collects fields; End, called after the last report, adds the command and the exit
 * code and prints them when JSON is on.
 */
#include "Output.h"

#include "Interrupt.h"
#include "TerminalText.h"

#include <cerrno>
#include <cstdio>

namespace cli {

using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTerminalRedraw = std::chrono::milliseconds(100);

}  // namespace

Output::Output(bool json, Verbosity verbosity, bool terminal)
    : m_json(json), m_verbosity(verbosity), m_terminal(terminal) {}

void Output::TextToStandardError() {
  const std::lock_guard lock(m_mutex);
  // Moves the lines of Event, Detail and Text; JSON objects still go to standard output.
  m_text = stderr;
}

void Output::ClearLocked() {
  if (!m_shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  m_shown = false;
}

void Output::PrintLocked(std::FILE* stream, const QString& line) {
  // Needed even when the line goes to standard output, since both streams may show on the same
  // terminal.
  ClearLocked();
  std::fputs((line + u'\n').toUtf8().constData(), stream);
  // A reader that has gone (a pipe into `head`) ends the run as Ctrl-C does.
  if (std::fflush(stream) != 0 && errno == EPIPE) interrupt::Request();
}

void Output::Object(json::Type type, const QString& name, const QJsonObject& fields) {
  PrintLocked(stdout,
              QString::fromUtf8(json::Line(json::Stamped(type, name, fields, QDateTime::currentDateTimeUtc()))));
}

void Output::Event(const QString& name, const QString& text, const QJsonObject& fields) {
  const std::lock_guard lock(m_mutex);
  if (m_json)
    Object(json::Type::Event, name, fields);
  else if (!text.isEmpty() && m_verbosity != Verbosity::Quiet)
    PrintLocked(m_text, TerminalText(text));
}

void Output::Detail(const QString& name, const QString& text, const QJsonObject& fields) {
  const std::lock_guard lock(m_mutex);
  if (m_json)
    Object(json::Type::Event, name, fields);
  else if (!text.isEmpty() && m_verbosity == Verbosity::Verbose)
    PrintLocked(m_text, TerminalText(text));
}

void Output::Result(const QString& name, const QJsonObject& fields) {
  const std::lock_guard lock(m_mutex);
  if (m_json) Object(json::Type::Result, name, fields);
}

void Output::Summary(const QJsonObject& fields) {
  const std::lock_guard lock(m_mutex);
  // A later value replaces an earlier one under the same key, and End inserts "command" and "exit"
  // last, so those two win.
  for (auto it = fields.begin(); it != fields.end(); ++it) m_summary.insert(it.key(), it.value());
}

int Output::End(const QString& command, int code) {
  const std::lock_guard lock(m_mutex);
  ClearLocked();
  m_summary.insert("command", command);
  m_summary.insert("exit", code);
  if (m_json) Object(json::Type::Summary, QString(), m_summary);
  return code;
}

void Output::Text(const QString& text) { Text(QStringList{text}); }

void Output::Text(const QStringList& lines) {
  const std::lock_guard lock(m_mutex);
  if (m_json || m_verbosity == Verbosity::Quiet) return;
  // One lock covers the whole list, so no other thread's line comes between its lines.
  for (const QString& line : lines) PrintLocked(m_text, TerminalText(line));
}

void Output::Error(const QString& text) {
  const std::lock_guard lock(m_mutex);
  // Verbosity is not asked: errors are printed with --quiet too.
  if (m_json)
    Object(json::Type::Event, QStringLiteral("error"), {{"message", text}});
  else
    PrintLocked(stderr, QStringLiteral("kelvane-cli: ") + TerminalText(text));
}

void Output::DrawLocked(bool force) {
  const Clock::time_point now = Clock::now();
  if (!m_started) m_started = now;
  const double seconds = std::chrono::duration<double>(now - *m_started).count();
  const std::optional<double> sinceDrawn =
      m_drawn ? std::optional(std::chrono::duration<double>(now - *m_drawn).count()) : std::nullopt;
  // Told of every chunk of a transfer: whether a line is due is settled before any text is made.
  const int tenth = Tenth(m_done, m_total);
  // A terminal line is redrawn at most every 100 ms: 40 ms after the last one a call returns here,
  // unless it is forced or another line has erased the progress. Without a terminal `force` has no
  // effect and PlainLineDue decides.
  if (m_terminal
          ? !force && m_shown && sinceDrawn && *sinceDrawn < std::chrono::duration<double>(kTerminalRedraw).count()
          : !PlainLineDue(tenth > m_shownTenth || !m_waiting.isEmpty(), sinceDrawn))
    return;
  const QString text = m_waiting.isEmpty() ? ProgressText(m_done, m_total, m_unit, seconds)
                                           : ProgressAmount(m_done, m_total, m_unit) + QStringLiteral("; ") + m_waiting;
  if (m_terminal) {
    std::fputs(("\r\033[K" + text).toUtf8().constData(), stderr);
    m_shown = true;
  } else {
    // Never goes down, so a tenth already reported does not count as new if the amount falls back.
    m_shownTenth = std::max(m_shownTenth, tenth);
    std::fputs(("progress: " + text + u'\n').toUtf8().constData(), stderr);
  }
  std::fflush(stderr);
  m_drawn = now;
}

void Output::Progress(std::int64_t done, std::int64_t total, ProgressUnit unit) {
  // Read before the lock is taken, which relies on both staying as the constructor set them.
  if (m_json || m_verbosity == Verbosity::Quiet) return;
  const std::lock_guard lock(m_mutex);
  m_done = done, m_total = total, m_unit = unit;
  DrawLocked(done >= total);
}

void Output::Waiting(const QString& why) {
  if (m_json || m_verbosity == Verbosity::Quiet) return;
  const std::lock_guard lock(m_mutex);
  if (why == m_waiting) return;
  m_waiting = why;
  // Before the first Progress there is no amount to show, so the reason is only kept for the next
  // drawing.
  if (m_started) DrawLocked(true);
}

void Output::EndProgress() {
  const std::lock_guard lock(m_mutex);
  ClearLocked();
}

}  // namespace cli
