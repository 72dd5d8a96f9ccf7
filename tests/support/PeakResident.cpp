// Runs a program and tells the most memory it held resident at once: kelvane_peak_resident
// PROGRAM [ARGUMENT...] prints "peak resident: N KiB" on standard error when PROGRAM has ended,
// and exits as it did (128 + the signal's number when a signal ended it).
//
// A test cannot take this from its own child: a child started with vfork or fork from the
// test counts the test's own resident size as its first peak. This small program forks
// PROGRAM from itself, so that PROGRAM's figure starts from this program's size, a few
// hundred KiB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "cannot fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    execv(argv[1], argv + 1);
    std::fprintf(stderr, "cannot run %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 1;
  }
  std::fprintf(stderr, "peak resident: %ld KiB\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
