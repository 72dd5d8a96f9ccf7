// CFile's system calls on Linux: a descriptor, flock for sharing.
#include "platform/File.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int FileDescriptor(std::intptr_t file) { return static_cast<int>(file); }

}  // namespace

// Returns 0 or an errno value; m_file is set only on success.
LONG CFile::OpenSystem(UINT flags) {
  // Non-blocking only while opening, so that a FIFO without a writer cannot hang the open.
  const QByteArray name = QFile::encodeName(m_path);
  // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  int problem = 0;
  if (::fstat(fd, &st) != 0) {
    problem = errno;
  } else if (S_ISDIR(st.st_mode)) {
    // Linux opens a folder for reading without complaint, so it is turned down here.
    problem = EISDIR;
  } else if ((flags & 0x0070u) != shareDenyNone) {
    // Deny-write takes a shared lock, so several such readers can coexist; the other modes take an
    // exclusive one. flock binds only those who also ask for a lock.
    const int lock = (flags & 0x0070u) == shareDenyWrite ? LOCK_SH : LOCK_EX;
    // A file system without locks cannot keep others out; the file is opened all the same.
    if (::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK) problem = EWOULDBLOCK;
  }
  if (problem == 0) {
    const int fileFlags = ::fcntl(fd, F_GETFL);
    // Clears just the one flag, so that later reads wait for data again.
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) problem = errno;
  }
  // The code is kept in `problem` because close may change errno. Closing also gives up the lock.
  if (problem != 0) {
    ::close(fd);
    return problem;
  }
  m_file = fd;
  // StampNow works on m_file, so the descriptor has to be stored first.
  m_opened = *StampNow();
  return 0;
}

void CFile::CloseSystem() { ::close(FileDescriptor(m_file)); }

std::optional<CFile::Stamp> CFile::StampNow() const {
  struct stat st {};
  if (::fstat(FileDescriptor(m_file), &st) != 0) return std::nullopt;
  constexpr std::int64_t kNs = 1'000'000'000;
  // Times become whole nanoseconds: 5 s and 20 ns give 5,000,000,020. The change time also moves
  // when a program sets the modification time back.
  return Stamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec * kNs + st.st_mtim.tv_nsec,
               st.st_ctim.tv_sec * kNs + st.st_ctim.tv_nsec};
}

std::optional<CFile::Identity> CFile::GetIdentity() const {
  struct stat st {};
  if (!IsOpen() || ::fstat(FileDescriptor(m_file), &st) != 0) return std::nullopt;
  // An inode number is unique only within its device, hence the pair.
  return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::uint64_t CFile::GetLength() const {
  RequireOpen();
  struct stat st {};
  if (::fstat(FileDescriptor(m_file), &st) != 0) ThrowSystemError(errno);
  // 0 for a pipe or device means that no length is known, not that there is nothing to read.
  return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool CFile::IsRegularFile() const {
  struct stat st {};
  return IsOpen() && ::fstat(FileDescriptor(m_file), &st) == 0 && S_ISREG(st.st_mode);
}

std::size_t CFile::ReadSome(void* buffer, std::size_t count) {
  RequireOpen();
  // A read interrupted by a signal is repeated. The count may be less than asked for; 0 for a
  // nonzero request means the end.
  for (;;) {
    const ssize_t n = ::read(FileDescriptor(m_file), buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowSystemError(errno);
  }
}

std::size_t CFile::ReadSomeAt(std::uint64_t offset, void* buffer, std::size_t count) {
  for (;;) {
    // pread leaves the file position alone, so ReadSome continues where it was.
    const ssize_t n = ::pread(FileDescriptor(m_file), buffer, count, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowSystemError(errno);
  }
}
