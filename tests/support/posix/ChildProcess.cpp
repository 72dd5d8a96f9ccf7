/*
 * Runs a program as a child through posix_spawn, with its standard output and error joined in one
 * pipe. The constructor either fills State with the pid and the pipe's read end or leaves a reason
 * in startError_, and the pid then tells Send, ExitCode and the destructor whether there is a
 * child. ExitCode reaps the child and keeps the result in exitCode_. From then on nothing here
 * signals the pid, which the system may have given to another process.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

namespace kelvane::test {

struct ChildProcess::State {
  pid_t pid = -1;
  int output = -1;  // the read end of the child's standard output and error
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const Environment& env)
    : state_(std::make_unique<State>()) {
  // Everything the child needs is prepared before the spawn.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argStrings is complete: a later insertion could move the
  // strings and leave them dangling.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // An inherited entry that env names is dropped here, so an override never stands beside the
    // old value, and a name without a value ends up unset in the child.
    if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) envStrings.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  // The dup2 copies made in the child lose the close-on-exec flag, so the program keeps the pipe
  // only as its descriptors 1 and 2.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    startError_ = "cannot make a pipe: " + std::string(std::strerror(errno));
    return;
  }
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
  // While this process held a write end, ReadOutput would never see the end of the output.
  close(pipeFds[1]);
  if (failed != 0) {
    close(pipeFds[0]);
    startError_ = std::strerror(failed);
    return;
  }
  state_->pid = pid;
  state_->output = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (state_->pid > 0 && !exitCode_) {
    kill(state_->pid, SIGKILL);
    ExitCode(true);
  }
  if (state_->output >= 0) close(state_->output);
}

bool ChildProcess::Started() const { return state_->pid > 0; }

long ChildProcess::Id() const { return state_->pid; }

size_t ChildProcess::ReadOutput(char* buffer, size_t size) {
  while (true) {
    const ssize_t n = read(state_->output, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
}

std::optional<int> ChildProcess::ExitCode(bool wait) {
  if (exitCode_ || state_->pid <= 0) return exitCode_;
  int status = 0;
  // With WNOHANG a running child gives 0, and exitCode_ stays empty. A child ended by SIGKILL (9)
  // gives 128 + 9 = 137, as in a shell.
  if (waitpid(state_->pid, &status, wait ? 0 : WNOHANG) == state_->pid)
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

bool ChildProcess::Send(StopKind kind) {
  if (state_->pid <= 0 || exitCode_) return false;
  const int signal = kind == StopKind::Interrupt ? SIGINT : kind == StopKind::Terminate ? SIGTERM : SIGKILL;
  return kill(state_->pid, signal) == 0;
}

bool ChildProcess::CanInterrupt() { return true; }

long ChildProcess::ResidentKiB() const {
  std::ifstream status("/proc/" + std::to_string(state_->pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // stol skips the blanks and stops at the unit: "VmRSS:    5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace kelvane::test
