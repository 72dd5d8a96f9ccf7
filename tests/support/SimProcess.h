#pragma once
// Runs kelvane-sim (or any program that prints lines) as a child process for a test.
// Standard output and standard error are read on a thread of their own, so the child never
// blocks on a full pipe while the test's thread is busy, e.g. in a Qt event loop.
//
// The test target passes the program's path, usually from a compile definition:
//   target_compile_definitions(my_test PRIVATE KELVANE_SIM_PATH="$<TARGET_FILE:kelvane-sim>")
//   add_dependencies(my_test kelvane-sim)
//   SimProcess sim(KELVANE_SIM_PATH, {"--listen", "127.0.0.2"}, {{"KELVANE_UNLOCK_PASSWORD", "ABC123456"}});
#include "support/ChildProcess.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

class SimProcess {
public:
  // Variables to set in the child's environment (on top of this process's); a variable
  // mapped to nullopt is removed.
  using Environment = ChildProcess::Environment;

  SimProcess(const std::string& program, const std::vector<std::string>& args, const Environment& env = {});
  // Stops the child as Ctrl-C does (kills it if it has not ended within 5 s).
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // False when the program could not be started at all.
  bool Started() const { return child_.Started(); }
  // The system's number of the process.
  long Pid() const { return child_.Id(); }

  // Waits at most timeoutMs for an output line, from line number `from` on, that contains
  // `text`; returns it, or nullopt on time-out. Lines printed before the call count too.
  // *index, when given, receives the line's number (to go on from the next one).
  // While it waits, the calling thread's pending Qt events keep being processed (when there
  // is a QCoreApplication), so sockets of the code under test stay served.
  std::optional<std::string> WaitForLine(const std::string& text, int timeoutMs = 5000, size_t from = 0,
                                         size_t* index = nullptr);

  // The port of the simulator's "sim: PCS listening on ADDR:PORT" line, waiting for it at
  // most timeoutMs; 0 when it does not come.
  int ListeningPort(int timeoutMs = 5000);

  // The lines printed so far (without line ends), and how many there are.
  std::vector<std::string> Lines() const;
  size_t LineCount() const;
  // Everything printed so far, one line after the other, each ended by '\n'.
  std::string Output() const;

  // Waits at most timeoutMs for the child to end by itself. The exit code (on Linux 128 + the
  // signal number when a signal ended it); nullopt while it still runs.
  std::optional<int> WaitForExit(int timeoutMs = 5000);
  // Delivers `kind` (see ChildProcess.h) without waiting; false when the child is gone.
  bool Send(StopKind kind) { return child_.Send(kind); }
  // The child's resident memory in KiB, -1 when it cannot be read (see ChildProcess.h).
  long ResidentKiB() const { return child_.ResidentKiB(); }
  // Delivers `kind` and waits as WaitForExit does; returns at once when it cannot be
  // delivered.
  std::optional<int> Stop(int timeoutMs = 5000, StopKind kind = StopKind::Interrupt);

private:
  void ReadOutput();

  ChildProcess child_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace kelvane::test
