#pragma once
// One line per event on standard output, time-stamped and flushed at once.

namespace sim {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sim
