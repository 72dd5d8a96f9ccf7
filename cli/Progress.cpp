/*
 * Turns counts and times into the text of progress and stall lines, and decides when a plain line
 * is due. The functions keep no state: the caller passes in the elapsed times and remembers when
 * it last wrote.
 */
#include "Progress.h"

#include "OptionChecks.h"

#include <cmath>

namespace cli {

// 1536 gives "1.5 KiB". The units end at GiB, so 2 TiB shows as "2048.0 GiB".
QString Amount(std::int64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  const char* units[] = {"KiB", "MiB", "GiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1StringView(units[unit]));
}

namespace {

const char* Noun(ProgressUnit unit) { return unit == ProgressUnit::Pairs ? "pair" : "register"; }

}  // namespace

QString ProgressAmount(std::int64_t done, std::int64_t total, ProgressUnit unit) {
  return unit == ProgressUnit::Bytes
             ? QStringLiteral("%1 of %2").arg(Amount(done), Amount(total))
             : QStringLiteral("%1 of %2").arg(done).arg(QString::fromStdString(Counted(total, Noun(unit))));
}

QString ProgressText(std::int64_t done, std::int64_t total, ProgressUnit unit, double seconds) {
  const bool bytes = unit == ProgressUnit::Bytes;
  QString text = ProgressAmount(done, total, unit);
  // Also keeps the divisions below from a zero time or a zero rate.
  if (seconds < 0.2 || done <= 0) return text;
  const double rate = static_cast<double>(done) / seconds;
  text += bytes ? QStringLiteral(", %1/s").arg(Amount(static_cast<std::int64_t>(rate)))
                : QStringLiteral(", %1 %2s/s").arg(rate, 0, 'f', 1).arg(QLatin1StringView(Noun(unit)));
  // Rounded up, and 0 when `done` has passed `total`. 40 of 300 pairs after 4 s is 10 pairs/s, so
  // 260 pairs leave "0:26". Minutes are not split into hours: 3700 s is "61:40".
  const auto left =
      static_cast<std::int64_t>(std::ceil(static_cast<double>(std::max<std::int64_t>(total - done, 0)) / rate));
  text += QStringLiteral(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
  return text;
}

// Rounds down, so 10 appears only when the work is complete: 299 of 300 is still 9.
int Tenth(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done >= total) return 10;
  return done <= 0 ? 0 : static_cast<int>(done * 10 / total);
}

// No earlier line (nullopt) makes the first news due at once.
bool PlainLineDue(bool news, std::optional<double> secondsSinceLastLine) {
  return news &&
         (!secondsSinceLastLine || *secondsSinceLastLine >= std::chrono::duration<double>(kPlainLinePace).count());
}

// Idle time rounds down and the limit up: 12900 ms of 29500 ms reads "12 s (lost at 30 s)".
QString StallText(const QString& target, std::chrono::milliseconds idle, std::chrono::milliseconds limit) {
  return QStringLiteral("waiting for %1: nothing taken for %2 s (lost at %3 s)")
      .arg(target)
      .arg(idle.count() / 1000)
      .arg((limit.count() + 999) / 1000);
}

}  // namespace cli
