#pragma once
// A child process whose standard output and standard error come back through one pipe, for
// the tests that start our programs. One backend a system: posix_spawn with signals on Linux,
// CreateProcessW with the console's control events on Windows. support/SimProcess reads its
// lines and waits for it.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::test {

// How a test stops a child.
//   Interrupt: Ctrl-C. On Linux SIGINT. On Windows Ctrl-Break to the child's own process
//     group (the child starts in one), the one console event that can be sent to another
//     group; our programs take it as Ctrl-C.
//   Terminate: the system's request to end. On Linux SIGTERM. On Windows also Ctrl-Break:
//     the console's close, Windows' other request, cannot be sent to one program.
//   Kill: ends the child at once, without its doing. On Linux SIGKILL; on Windows
//     TerminateProcess. Either way the exit code is kKilledExitCode.
// Wine (8) sends no Ctrl-Break at all, and its Ctrl-C reaches no program that was started in
// a group of its own: under Wine only Kill is delivered (see CanInterrupt).
enum class StopKind { Interrupt, Terminate, Kill };

// Why a case that interrupts a child is skipped where it cannot (see CanInterrupt).
inline constexpr const char* kNoInterrupt = "Wine delivers no console stop event to a child; Windows does";

// The exit code of a killed child: a shell's 128 + SIGKILL.
inline constexpr int kKilledExitCode = 137;

class ChildProcess {
public:
  // Variables to set in the child's environment (on top of this process's); a variable
  // mapped to nullopt is removed.
  using Environment = std::map<std::string, std::optional<std::string>>;

  ChildProcess(const std::string& program, const std::vector<std::string>& args, const Environment& env);
  // Kills the child if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started; StartError() then says why.
  bool Started() const;
  const std::string& StartError() const { return startError_; }
  // The system's number of the process.
  long Id() const;

  // Reads what the child printed: blocks until some bytes come, and returns their count; 0
  // once the child and every process it handed the pipe to are gone. For one reading thread.
  size_t ReadOutput(char* buffer, size_t size);

  // The exit code (on Linux 128 + the signal number when a signal ended it) once the child has
  // ended; nullopt while it runs. `wait` blocks until it ends.
  std::optional<int> ExitCode(bool wait);

  // Delivers `kind` to the child without waiting; false when it cannot be delivered.
  bool Send(StopKind kind);
  // Whether Interrupt and Terminate can be delivered here (not under Wine).
  static bool CanInterrupt();

  // The child's resident memory (on Windows its working set), in KiB; -1 when it cannot be
  // read.
  long ResidentKiB() const;

private:
  struct State;
  std::unique_ptr<State> state_;
  std::string startError_;
  std::optional<int> exitCode_;
};

}  // namespace kelvane::test
