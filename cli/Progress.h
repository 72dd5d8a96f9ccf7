#pragma once
// The progress line's text and pace: pure functions.

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace cli {

enum class ProgressUnit { Bytes, Pairs, Registers };

// "12.0 MiB of 256.0 MiB, 85.3 MiB/s, 0:03 left" or "40 of 300 pairs, 9.8 pairs/s, 0:27 left".
// Rate and time left are left out until some time has passed and something was done.
QString ProgressText(std::int64_t done, std::int64_t total, ProgressUnit unit, double seconds);
// Only the amounts: "12.0 MiB of 256.0 MiB", "40 of 300 pairs", "0 of 1 register".
QString ProgressAmount(std::int64_t done, std::int64_t total, ProgressUnit unit);

// A byte count for people: bytes below 1 KiB, else KiB, MiB or GiB with one decimal.
QString Amount(std::int64_t bytes);

// The tenths of the work done, 0 to 10 (10 also for nothing to do).
int Tenth(std::int64_t done, std::int64_t total);

// Where standard error is not a terminal, a progress line is written when there is news (a
// tenth of the work more, or a stalled target) and no line was written in the last 5 s.
inline constexpr auto kPlainLinePace = std::chrono::seconds(5);
bool PlainLineDue(bool news, std::optional<double> secondsSinceLastLine);

// A target that has acknowledged nothing for longer than this gets the stall countdown.
inline constexpr auto kStallShownAfter = std::chrono::seconds(2);
// "waiting for 198.18.0.2: nothing taken for 12 s (lost at 30 s)".
QString StallText(const QString& target, std::chrono::milliseconds idle, std::chrono::milliseconds limit);

}  // namespace cli
