#pragma once
// The live progress line's text: pure functions.

#include <QString>

#include <cstdint>

namespace cli {

enum class ProgressUnit { Bytes, Pairs };

// "12.0 MiB of 256.0 MiB, 85.3 MiB/s, 0:03 left" or "40 of 300 pairs, 9.8 pairs/s, 0:27 left".
// Rate and time left are left out until some time has passed and something was done.
QString ProgressText(std::int64_t done, std::int64_t total, ProgressUnit unit, double seconds);

// A byte count for people: bytes below 1 KiB, else KiB, MiB or GiB with one decimal.
QString Amount(std::int64_t bytes);

}  // namespace cli
