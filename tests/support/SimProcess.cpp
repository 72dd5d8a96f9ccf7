/*
 * Starts a child process and gathers its output as lines on a reader thread, which appends them to
 * a shared list under a mutex and signals a condition variable. The waiting calls look at that
 * list or at the child's exit state in steps of about 5 ms, handling Qt events between looks. The
 * reader is joined once the child has ended, after which the list no longer changes.
 */
#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace kelvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// Lets the calling thread's Qt events through for a moment, if there is an application.
void ProcessQtEvents() {
  if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& args, const Environment& env)
    : child_(program, args, env) {
  if (!child_.Started()) {
    // The failure becomes an output line, so a test that prints Output() shows it; no reader
    // starts, and reader_ stays unjoinable.
    lines_.push_back("cannot start " + program + ": " + child_.StartError());
    return;
  }
  reader_ = std::thread([this] { ReadOutput(); });
}

SimProcess::~SimProcess() {
  // The child must end before the join, as the reader runs until the output does; destroying a
  // thread still joinable would terminate the test program.
  if (child_.Started() && !child_.ExitCode(false) && !Stop(5000)) {
    child_.Send(StopKind::Kill);
    child_.ExitCode(true);
  }
  if (reader_.joinable()) reader_.join();
}

void SimProcess::ReadOutput() {
  std::string partial;
  char buffer[4096];
  while (const size_t n = child_.ReadOutput(buffer, sizeof buffer)) {
    partial.append(buffer, n);
    std::lock_guard lock(mutex_);
    // One read may bring several lines or part of one: "ab\ncd" stores "ab" and keeps "cd" for the
    // next read.
    for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
#ifdef _WIN32
      // The C library's text mode writes each line end as CR LF: one CR before it is the line end's.
      lines_.push_back(partial.substr(0, end > 0 && partial[end - 1] == '\r' ? end - 1 : end));
#else
      lines_.push_back(partial.substr(0, end));
#endif
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  if (!partial.empty()) lines_.push_back(partial);
  changed_.notify_all();
}

std::optional<std::string> SimProcess::WaitForLine(const std::string& text, int timeoutMs, size_t from, size_t* index) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    {
      std::unique_lock lock(mutex_);
      for (size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos) {
          if (index) *index = i;
          return lines_[i];
        }
      // Lines already searched are not searched again. The deadline is checked only after a
      // search, so a time-out of 0 still finds a line already there.
      from = lines_.size();
      if (Clock::now() >= deadline) return std::nullopt;
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    // Runs with the mutex released: the reader can go on, and a handler may call Lines() without
    // deadlock.
    ProcessQtEvents();
  }
}

int SimProcess::ListeningPort(int timeoutMs) {
  const auto line = WaitForLine("sim: PCS listening on ", timeoutMs);
  if (!line) return 0;
  return std::atoi(line->c_str() + line->rfind(':') + 1);
}

std::vector<std::string> SimProcess::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

size_t SimProcess::LineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::string SimProcess::Output() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& line : lines_) all += line + "\n";
  return all;
}

std::optional<int> SimProcess::WaitForExit(int timeoutMs) {
  if (!child_.Started()) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<int> code;
  while (!(code = child_.ExitCode(false)) && Clock::now() < deadline) {
    ProcessQtEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (code && reader_.joinable()) reader_.join();  // all output is in once the child is gone
  return code;
}

std::optional<int> SimProcess::Stop(int timeoutMs, StopKind kind) {
  if (!child_.Started()) return std::nullopt;
  // With a limit of 0 the exit state is still asked once, which fetches the code of a child
  // already gone.
  if (!child_.Send(kind)) return WaitForExit(0);
  return WaitForExit(timeoutMs);
}

}  // namespace kelvane::test
