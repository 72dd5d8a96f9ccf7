/*
 * Prints lines for people or JSON objects for programs, and keeps a progress line on standard
 * error out of their way. The public methods print under one mutex, so the threads of a run can
 * share an object without mixing their lines. The helpers ending in Locked expect the caller to
 * hold it already.
 */
#include "Output.h"

#include "Interrupt.h"
#include "TerminalText.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>

namespace cli {

using Clock = std::chrono::steady_clock;

Output::Output(bool json, bool progressLine) : m_json(json), m_progressLine(progressLine && !json) {}

void Output::ClearLocked() {
  if (!m_shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  m_shown = false;
}

// The progress line is wiped first, or the new line would be printed over its remains; the next
// Progress call draws it again.
void Output::PrintLocked(std::FILE* stream, const QString& line) {
  ClearLocked();
  std::fputs((line + u'\n').toUtf8().constData(), stream);
  // A reader that has gone (a pipe into `head`) ends the run as Ctrl-C does.
  if (std::fflush(stream) != 0 && errno == EPIPE) interrupt::Request();
}

void Output::Event(const QString& text, const QJsonObject& object) {
  const std::lock_guard lock(m_mutex);
  if (m_json)
    PrintLocked(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
  else if (!text.isEmpty())
    PrintLocked(stdout, TerminalText(text));
}

void Output::Text(const QString& text) {
  const std::lock_guard lock(m_mutex);
  if (!m_json) PrintLocked(stdout, TerminalText(text));
}

void Output::Error(const QString& text) {
  const std::lock_guard lock(m_mutex);
  // In JSON mode errors go to standard output, so a program finds them in order in the one stream
  // it reads.
  if (m_json)
    PrintLocked(stdout,
                QString::fromUtf8(
                    QJsonDocument(QJsonObject{{"event", "error"}, {"message", text}}).toJson(QJsonDocument::Compact)));
  else
    PrintLocked(stderr, QStringLiteral("kelvane-cli: ") + TerminalText(text));
}

void Output::Progress(std::int64_t done, std::int64_t total, ProgressUnit unit) {
  if (!m_progressLine) return;
  const std::lock_guard lock(m_mutex);
  const Clock::time_point now = Clock::now();
  if (!m_started) m_started = now;
  // Redraws at most every 100 ms while the line is shown: 30 ms after the last drawing, 40 of 120
  // is skipped but 120 of 120 is drawn, so the final count appears.
  if (m_shown && now - m_drawn < std::chrono::milliseconds(100) && done < total) return;
  m_drawn = now;
  const double seconds = std::chrono::duration<double>(now - *m_started).count();
  std::fputs(("\r\033[K" + ProgressText(done, total, unit, seconds)).toUtf8().constData(), stderr);
  std::fflush(stderr);
  m_shown = true;
}

void Output::EndProgress() {
  const std::lock_guard lock(m_mutex);
  ClearLocked();
}

}  // namespace cli
