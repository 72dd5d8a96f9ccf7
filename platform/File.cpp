#include "platform/File.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  m_opened = Stamp::Of(st);
  return TRUE;
}

CFile::Stamp CFile::Stamp::Of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
}

bool CFile::ChangedSinceOpen() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return true;
  return Stamp::Of(st) != m_opened;
}

std::uint64_t CFile::GetLength() const {
  struct stat st {};
  if (m_fd < 0) ThrowError(CFileException::invalidFile, EBADF);
  if (::fstat(m_fd, &st) != 0) ThrowError(CFileException::CauseFromErrno(errno), errno);
  return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool CFile::IsRegularFile() const {
  struct stat st {};
  return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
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

UINT CFile::ReadAt(std::uint64_t offset, void* buffer, UINT count) {
  if (m_fd < 0) ThrowError(CFileException::invalidFile, EBADF);
  auto* bytes = static_cast<char*>(buffer);
  UINT total = 0;
  while (total < count) {
    const ssize_t n = ::pread(m_fd, bytes + total, count - total, static_cast<off_t>(offset + total));
    if (n == 0) break;
    if (n > 0) {
      total += static_cast<UINT>(n);
      continue;
    }
    if (errno != EINTR) ThrowError(CFileException::CauseFromErrno(errno), errno);
  }
  return total;
}

void CFile::Close() {
  if (m_fd >= 0) ::close(m_fd);  // also releases the sharing lock
  m_fd = -1;
}

void CFile::ThrowError(int cause, int error) const { throw new CFileException(cause, error, m_path); }
