#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace kelvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// Lets the calling thread's Qt events through for a moment, if there is an application.
void ProcessQtEvents() {
  if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& args, const Environment& env) {
  // Everything the child needs is prepared before the spawn.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) envStrings.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  // The child starts with no signal blocked and the default handling of the stop signals,
  // whatever the test's threads have set up.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipeFds[1]);
  if (failed != 0) {
    close(pipeFds[0]);
    lines_.push_back("cannot start " + program + ": " + std::strerror(failed));
    return;
  }
  pid_ = pid;
  reader_ = std::thread([this, fd = pipeFds[0]] { ReadOutput(fd); });
}

SimProcess::~SimProcess() {
  if (pid_ > 0 && !exitStatus_) {
    if (!Stop(5000)) {
      kill(pid_, SIGKILL);
      Reap(true);
    }
  }
  if (reader_.joinable()) reader_.join();
}

void SimProcess::ReadOutput(int fd) {
  std::string partial;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<size_t>(n));
    std::lock_guard lock(mutex_);
    for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
      lines_.push_back(partial.substr(0, end));
    changed_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mutex_);
  if (!partial.empty()) lines_.push_back(partial);
  changed_.notify_all();
}

std::optional<std::string> SimProcess::WaitForLine(const std::string& text, int timeoutMs, size_t from,
                                                   size_t* index) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    {
      std::unique_lock lock(mutex_);
      for (size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].find(text) != std::string::npos) {
          if (index) *index = i;
          return lines_[i];
        }
      from = lines_.size();
      if (Clock::now() >= deadline) return std::nullopt;
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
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

bool SimProcess::Reap(bool block) {
  if (exitStatus_) return true;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (done != pid_) return false;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> SimProcess::WaitForExit(int timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Reap(false) && Clock::now() < deadline) {
    ProcessQtEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (exitStatus_ && reader_.joinable()) reader_.join();  // all output is in once the child is gone
  return exitStatus_;
}

std::optional<int> SimProcess::Stop(int timeoutMs, int signal) {
  if (pid_ <= 0) return std::nullopt;
  if (!exitStatus_) kill(pid_, signal);
  return WaitForExit(timeoutMs);
}

}  // namespace kelvane::test
