#include "platform/SessionLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <mutex>
#include <optional>

namespace sessionlog {

namespace {

constexpr qint64 kLargestLog = 10 * 1024 * 1024;

std::mutex g_mutex;
std::optional<bool> g_enabled;
QString g_program = QStringLiteral("kelvane");
bool g_warned = false;

bool EnabledLocked() {
  if (!g_enabled) {
    const QByteArray value = qgetenv("KELVANE_SESSION_LOG");
    g_enabled = value != "off" && value != "0";
  }
  return *g_enabled;
}

}  // namespace

void SetEnabled(bool on) {
  const std::lock_guard lock(g_mutex);
  g_enabled = on;
}

bool Enabled() {
  const std::lock_guard lock(g_mutex);
  return EnabledLocked();
}

void SetProgram(const QString& name) {
  const std::lock_guard lock(g_mutex);
  g_program = name;
}

QString Path() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/kelvane/session.log");
}

void Write(const QString& event) {
  const std::lock_guard lock(g_mutex);
  if (!EnabledLocked()) return;
  const QString path = Path();
  const QByteArray line = QStringLiteral("%1 %2: %3\n")
                              .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), g_program, event)
                              .toUtf8();
  QDir().mkpath(QFileInfo(path).path());
  if (QFileInfo(path).size() + line.size() > kLargestLog) {
    QFile::remove(path + QStringLiteral(".1"));
    QFile::rename(path, path + QStringLiteral(".1"));
  }
  QFile file(path);
  if (file.open(QIODevice::Append) && file.write(line) == line.size()) return;
  if (!g_warned) std::fprintf(stderr, "kelvane: the session log %s cannot be written\n", qPrintable(path));
  g_warned = true;
}

}  // namespace sessionlog
