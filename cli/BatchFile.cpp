#include "BatchFile.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

QString FileProblem(const QString& path, const QString& name) {
  // Without waiting: a FIFO that no one writes to must not hold the run.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const auto reason = [&](int error) {
    return QStringLiteral("batch file %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error)));
  };
  if (fd < 0) return reason(errno);
  struct stat status {};
  const int error = ::fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
  const bool regular = error == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (error != 0) return reason(error);
  return regular ? QString() : QStringLiteral("batch file ") + batch::NotRegularFileMessage(name);
}

std::size_t ReadStandardInput(char* buffer, std::size_t capacity, const std::function<bool()>& stopRequested,
                              int* error) {
  for (;;) {
    // A terminal or a pipe may keep us waiting: look for Ctrl-C five times a second.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 200);
    if (stopRequested()) return 0;
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    *error = errno;
    return 0;
  }
}

QString OutcomeWord(const batch::BatchOutcome& outcome) {
  if (outcome.complete) return QStringLiteral("complete");
  if (outcome.stopped) return QStringLiteral("stopped");
  switch (outcome.exchange) {
    case batch::Exchange::NoReply: return QStringLiteral("no_reply");
    case batch::Exchange::Lost: return QStringLiteral("link_lost");
    case batch::Exchange::Invalid: return QStringLiteral("invalid_reply");
    case batch::Exchange::Reply: break;
  }
  return outcome.verdict == batch::Verdict::Invalid ? QStringLiteral("invalid_reply") : QStringLiteral("refused");
}

}  // namespace cli
