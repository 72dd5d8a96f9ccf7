#include "platform/SessionLog.h"

#include "platform/ProgramWarning.h"
#include "platform/SessionLogFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace sessionlog {

namespace {

// -1: not decided yet (the environment is read at first use), 0: off, 1: on.
std::atomic<int> g_state{-1};
// Guards the file (size check, rotation, append), the program name and the warning.
std::mutex g_mutex;
QString g_program = QStringLiteral("kelvane");
bool g_warned = false;

QString Stamp() {
  const QDateTime now = QDateTime::currentDateTime();
  const int offset = now.offsetFromUtc() / 60;
  return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
         QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
}

// The one warning for the whole run; empty when it was given before.
QString WarningOnce(const QString& path, const AppendFailure& failure) {
  if (g_warned) return QString();
  g_warned = true;
  const QString why = failure.reason.isEmpty()
                          ? QString::fromLatin1(failure.what)
                          : QStringLiteral("%1: %2").arg(QString::fromLatin1(failure.what), failure.reason);
  return QStringLiteral("%1: the session log %2 cannot be written (%3); events are not recorded\n")
      .arg(g_program, QDir::toNativeSeparators(path), why);
}

}  // namespace

bool Enabled() {
  int state = g_state.load(std::memory_order_relaxed);
  if (state < 0) {
    const QByteArray value = QByteArray(std::getenv(kSwitchVariable)).trimmed().toLower();
    state = value == "off" || value == "0" ? 0 : 1;
    int undecided = -1;
    // A SetEnabled that came meanwhile wins.
    if (!g_state.compare_exchange_strong(undecided, state)) state = undecided;
  }
  return state == 1;
}

void SetEnabled(bool on) { g_state = on ? 1 : 0; }

void SetProgram(const QString& name) {
  const std::lock_guard lock(g_mutex);
  g_program = name;
}

void Write(const QString& event) {
  if (!Enabled()) return;
  QString text = event;
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString path = Path();
  QString warning;
  {
    const std::lock_guard lock(g_mutex);
    const std::string line =
        (Stamp() + QLatin1Char(' ') + g_program + QStringLiteral("[%1]: ").arg(QCoreApplication::applicationPid()) +
         text + QLatin1Char('\n'))
            .toStdString();
    if (const std::optional<AppendFailure> failure = AppendLine(path, line)) warning = WarningOnce(path, *failure);
  }
  // Outside the lock: on Windows the dialog may show it in a box, whose wait lets other events
  // (and their lines) through.
  if (!warning.isEmpty()) programwarning::Give(warning, programwarning::ToldAgain::No);
}

namespace test_hooks {
void ReadEnvironmentAgain() {
  g_state = -1;
  const std::lock_guard lock(g_mutex);
  g_warned = false;
}
}  // namespace test_hooks

}  // namespace sessionlog
