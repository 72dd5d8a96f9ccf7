// CFile's system calls on Windows: a HANDLE from CreateFileW, the share mode for sharing.
#include "platform/File.h"

#include <algorithm>

namespace {

HANDLE FileHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// The share mode that lets others do what `flags` allows them: readers alike for
// shareDenyWrite, writers alike for shareDenyRead, everyone for shareDenyNone (renaming and
// deleting too, as on Linux), no one otherwise.
DWORD ShareMode(UINT flags) {
  switch (flags & 0x0070u) {
    case CFile::shareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    case CFile::shareDenyWrite: return FILE_SHARE_READ;
    case CFile::shareDenyRead: return FILE_SHARE_WRITE;
    default: return 0;
  }
}

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

}  // namespace

LONG CFile::OpenSystem(UINT flags) {
  if (m_path.isEmpty()) return ERROR_FILE_NOT_FOUND;
  // CreateFileW does not wait: a pipe whose every instance is taken fails at once
  // (ERROR_PIPE_BUSY), like a FIFO without a writer on Linux.
  const HANDLE handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(m_path.utf16()), GENERIC_READ, ShareMode(flags),
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder is refused as access denied; say what it is.
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<LPCWSTR>(m_path.utf16()));
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return ERROR_DIRECTORY;
    return static_cast<LONG>(error);
  }
  m_file = reinterpret_cast<std::intptr_t>(handle);
  const std::optional<Stamp> stamp = StampNow();
  if (!stamp) {
    const DWORD error = ::GetLastError();
    CloseSystem();
    m_file = kNoFile;
    return static_cast<LONG>(error);
  }
  m_opened = *stamp;
  return 0;
}

void CFile::CloseSystem() { ::CloseHandle(FileHandle(m_file)); }

std::optional<CFile::Stamp> CFile::StampNow() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(FileHandle(m_file)) != FILE_TYPE_DISK) return Stamp{};  // a pipe or device has none
  if (!::GetFileInformationByHandle(FileHandle(m_file), &info)) return std::nullopt;
  return Stamp{(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, Ticks(info.ftLastWriteTime),
               Ticks(info.ftCreationTime)};
}

std::optional<CFile::Identity> CFile::GetIdentity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsOpen() || !::GetFileInformationByHandle(FileHandle(m_file), &info)) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::uint64_t CFile::GetLength() const {
  RequireOpen();
  if (!IsRegularFile()) return 0;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(FileHandle(m_file), &size)) ThrowSystemError(static_cast<LONG>(::GetLastError()));
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool CFile::IsRegularFile() const { return IsOpen() && ::GetFileType(FileHandle(m_file)) == FILE_TYPE_DISK; }

std::size_t CFile::ReadSome(void* buffer, std::size_t count) {
  RequireOpen();
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count, 0x7FFFFFFF));
  if (::ReadFile(FileHandle(m_file), buffer, ask, &got, nullptr)) return got;
  const DWORD error = ::GetLastError();
  // A pipe whose writer has gone has come to its end.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  ThrowSystemError(static_cast<LONG>(error));
}

std::size_t CFile::ReadSomeAt(std::uint64_t offset, void* buffer, std::size_t count) {
  // A read at an offset moves the file pointer of a handle opened for plain reads: it is put
  // back, so that the next Read starts where it would have.
  LARGE_INTEGER here{};
  if (!::SetFilePointerEx(FileHandle(m_file), LARGE_INTEGER{}, &here, FILE_CURRENT))
    ThrowSystemError(static_cast<LONG>(::GetLastError()));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count, 0x7FFFFFFF));
  const bool read = ::ReadFile(FileHandle(m_file), buffer, ask, &got, &at);
  const DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
  ::SetFilePointerEx(FileHandle(m_file), here, nullptr, FILE_BEGIN);
  if (read || error == ERROR_HANDLE_EOF) return read ? got : 0;
  ThrowSystemError(static_cast<LONG>(error));
}
