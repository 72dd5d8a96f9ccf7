/*
 * Takes resource figures of the running process from /proc/self, and the calling thread's
 * processor time from getrusage.
 */
#include "support/ProcessFigures.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <unistd.h>

namespace kelvane::test {

long long ResidentBytes() {
  QFile status(QStringLiteral("/proc/self/statm"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = status.readAll().split(' ');
  // The second field counts resident pages: 250 pages of 4096 bytes give 1024000.
  return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

int OpenHandles() {
  const QDir fds(QStringLiteral("/proc/self/fd"));
  return fds.exists() ? static_cast<int>(fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()) : -1;
}

double ThreadCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  // User and system time together: 1.6 s and 2.7 s give 3 + 1300000 / 1e6 = 4.3.
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace kelvane::test
