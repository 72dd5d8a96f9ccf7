#include "platform/File.h"

#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

// ---- CFileException

CFileException::CFileException(int cause, LONG osError, const CString& fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

int CFileException::CauseFromErrno(int error) {
  switch (error) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return accessDenied;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EBADF: return invalidFile;
    case EIO:
    case ENXIO: return hardIO;
    case EWOULDBLOCK: return sharingViolation;
    case ENOLCK: return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
  }
}

CString CFileException::GetErrorMessage() const {
  QString text;
  switch (m_cause) {
    case none: text = QStringLiteral("No error is known for %1."); break;
    case fileNotFound: text = QStringLiteral("%1 was not found."); break;
    case badPath: text = QStringLiteral("%1 could not be opened: its path is not valid."); break;
    case tooManyOpenFiles: text = QStringLiteral("%1 could not be opened: too many files are open."); break;
    case accessDenied:
      text = m_lOsError == EISDIR ? QStringLiteral("%1 is a folder, not a file.") : QStringLiteral("Access to %1 was denied.");
      break;
    case invalidFile: text = QStringLiteral("%1 could not be used: it is not open."); break;
    case hardIO: text = QStringLiteral("A hardware error occurred while reading %1."); break;
    case sharingViolation: text = QStringLiteral("%1 is in use by another program."); break;
    case lockViolation: text = QStringLiteral("%1 is locked by another program."); break;
    case diskFull: text = QStringLiteral("%1 could not be written: the disk is full."); break;
    case endOfFile: text = QStringLiteral("An attempt was made to read past the end of %1."); break;
    default: text = QStringLiteral("An unexpected error occurred while accessing %1."); break;
  }
  if (!m_strFileName.isEmpty()) return text.arg(m_strFileName);
  text = text.arg(QStringLiteral("an unnamed file"));
  text[0] = text[0].toUpper();
  return text;
}

// ---- CFile

CFile::CFile() = default;

CFile::CFile(const CString& path, UINT flags) {
  CFileException error;
  if (!CFile::Open(path, flags, &error)) throw new CFileException(error);
}

CFile::~CFile() {
  if (m_fd >= 0) ::close(m_fd);
}

BOOL CFile::Open(const CString& path, UINT flags, CFileException* error) {
  if (m_fd >= 0) Close();
  m_path = path;
  const auto fail = [&](int errorNumber) {
    if (error) *error = CFileException(CFileException::CauseFromErrno(errorNumber), errorNumber, path);
    return FALSE;
  };
  if (path.isEmpty()) return fail(ENOENT);

  // Non-blocking only while opening, so that a FIFO without a writer cannot hang the open.
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct stat st {};
  int problem = 0;
  if (::fstat(fd, &st) != 0) {
    problem = errno;
  } else if (S_ISDIR(st.st_mode)) {
    problem = EISDIR;
  } else if ((flags & 0x0070u) != shareDenyNone) {
    const int lock = (flags & 0x0070u) == shareDenyWrite ? LOCK_SH : LOCK_EX;
    // A file system without locks cannot keep others out; the file is opened all the same.
    if (::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK) problem = EWOULDBLOCK;
  }
  if (problem == 0) {
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) problem = errno;
  }
  if (problem != 0) {
    ::close(fd);
    return fail(problem);
  }
  m_fd = fd;
  return TRUE;
}

std::uint64_t CFile::GetLength() const {
  struct stat st {};
  if (m_fd < 0) ThrowError(CFileException::invalidFile, EBADF);
  if (::fstat(m_fd, &st) != 0) ThrowError(CFileException::CauseFromErrno(errno), errno);
  return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t CFile::ReadSome(void* buffer, std::size_t count) {
  if (m_fd < 0) ThrowError(CFileException::invalidFile, EBADF);
  for (;;) {
    const ssize_t n = ::read(m_fd, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowError(CFileException::CauseFromErrno(errno), errno);
  }
}

UINT CFile::Read(void* buffer, UINT count) {
  auto* bytes = static_cast<char*>(buffer);
  UINT total = 0;
  while (total < count) {
    const std::size_t n = ReadSome(bytes + total, count - total);
    if (n == 0) break;
    total += static_cast<UINT>(n);
  }
  return total;
}

void CFile::Close() {
  if (m_fd >= 0) ::close(m_fd);  // also releases the sharing lock
  m_fd = -1;
}

void CFile::ThrowError(int cause, int error) const { throw new CFileException(cause, error, m_path); }

// ---- CStdioFile

CStdioFile::CStdioFile(const CString& path, UINT flags) {
  CFileException error;
  if (!CStdioFile::Open(path, flags, &error)) throw new CFileException(error);
}

BOOL CStdioFile::Open(const CString& path, UINT flags, CFileException* error) {
  m_lines.Stop();
  if (!CFile::Open(path, flags, error)) return FALSE;
  m_lines.Start((flags & typeBinary) == 0);
  return TRUE;
}

BOOL CStdioFile::ReadString(CString& line) {
  line.clear();
  if (m_fd < 0) ThrowError(CFileException::invalidFile, EBADF);
  std::string bytes;
  const bool read = m_lines.ReadLine(bytes, [this](char* buffer, std::size_t capacity) { return ReadSome(buffer, capacity); });
  if (!read) return FALSE;

  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  line = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) line = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return TRUE;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  if (m_fd < 0) ThrowError(CFileException::invalidFile, EBADF);
  auto* bytes = static_cast<char*>(buffer);
  const std::size_t buffered = m_lines.TakeBuffered(bytes, count);
  if (buffered == count || m_lines.AtEnd()) return static_cast<UINT>(buffered);
  return static_cast<UINT>(buffered) + CFile::Read(bytes + buffered, count - static_cast<UINT>(buffered));
}

void CStdioFile::Close() {
  m_lines.Stop();
  CFile::Close();
}
