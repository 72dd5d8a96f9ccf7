/*
 * Opens a file and reads bytes from it, turning failures into CFileException objects. Open stores
 * the path before it calls the system, because OpenSystem and later errors take the name from
 * m_path. Read goes on from the current position, while ReadAt takes its own offset; both loop
 * until the count is met or a read gives 0.
 */
#include "platform/File.h"

// The system calls are in platform/posix/File.cpp and platform/win32/File.cpp.

CFile::CFile() = default;

CFile::CFile(const CString& path, UINT flags) {
  CFileException error;
  if (!CFile::Open(path, flags, &error)) throw new CFileException(error);
}

// Calls CloseSystem directly: in a destructor a virtual Close would no longer reach a derived
// class's override.
CFile::~CFile() {
  if (IsOpen()) CloseSystem();
}

BOOL CFile::Open(const CString& path, UINT flags, CFileException* error) {
  if (IsOpen()) Close();
  m_path = path;
  const LONG problem = OpenSystem(flags);
  if (problem == 0) return TRUE;
  if (error) *error = CFileException(CFileException::CauseFromSystemError(problem), problem, path);
  return FALSE;
}

bool CFile::ChangedSinceOpen() const {
  const std::optional<Stamp> now = IsOpen() ? StampNow() : std::nullopt;
  return !now || *now != m_opened;
}

UINT CFile::Read(void* buffer, UINT count) {
  auto* bytes = static_cast<char*>(buffer);
  UINT total = 0;
  while (total < count) {
    // One system read may give less than asked: for a count of 10, reads of 4 and 6 fill the
    // buffer.
    const std::size_t n = ReadSome(bytes + total, count - total);
    if (n == 0) break;
    total += static_cast<UINT>(n);
  }
  return total;
}

UINT CFile::ReadAt(std::uint64_t offset, void* buffer, UINT count) {
  RequireOpen();
  auto* bytes = static_cast<char*>(buffer);
  UINT total = 0;
  while (total < count) {
    const std::size_t n = ReadSomeAt(offset + total, bytes + total, count - total);
    if (n == 0) break;
    total += static_cast<UINT>(n);
  }
  return total;
}

void CFile::Close() {
  if (IsOpen()) CloseSystem();  // also lets go of the sharing
  m_file = kNoFile;
}

void CFile::RequireOpen() const {
  if (!IsOpen()) ThrowError(CFileException::invalidFile, -1);
}

void CFile::ThrowSystemError(LONG error) const { ThrowError(CFileException::CauseFromSystemError(error), error); }

void CFile::ThrowError(int cause, LONG error) const { throw new CFileException(cause, error, m_path); }
