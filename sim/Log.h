#pragma once
// One line per event on standard output, time-stamped and flushed at once. The formats are
// C99's on every system (%zu, %llu), which MinGW's own printf keeps.
#include <string>

namespace sim {

void Log(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// The lines of one PCS: when one process plays several, each line names the PCS it is from.
class EventLog {
public:
  explicit EventLog(std::string prefix = {}) : prefix_(std::move(prefix)) {}
  void operator()(const char* format, ...) const __attribute__((format(gnu_printf, 2, 3)));

private:
  std::string prefix_;
};

}  // namespace sim
