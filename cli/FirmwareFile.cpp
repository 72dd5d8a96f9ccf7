#include "FirmwareFile.h"

#include "platform/FileException.h"

#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cli {

namespace {

QString ShownName(const std::string& name) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
  if (!utf8.hasError()) return decoded;
  QString shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f)
      shown += QLatin1Char(c);
    else
      shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
  }
  return shown;
}

}  // namespace

FirmwareFile::~FirmwareFile() {
  if (m_fd >= 0) ::close(m_fd);
}

bool FirmwareFile::Open(const std::string& name, QString* failure) {
  m_shown = ShownName(name);
  const int fd = name.empty() ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = name.empty() ? ENOENT : errno;
    *failure = CFileException(CFileException::CauseFromErrno(error), error, m_shown).GetErrorMessage();
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    *failure = S_ISDIR(status.st_mode) ? QStringLiteral("%1 is a folder, not a file.").arg(m_shown)
                                       : QStringLiteral(
                                             "%1 is not a regular file (a device, a FIFO or a socket); "
                                             "a firmware image is read only from a regular file.")
                                             .arg(m_shown);
    return false;
  }
  m_fd = fd;
  // The descriptor's own path opens the same file again, whatever its name is made of and
  // even if the name has been given to another file meanwhile.
  m_readPath = QStringLiteral("/proc/self/fd/%1").arg(fd);
  return true;
}

}  // namespace cli
