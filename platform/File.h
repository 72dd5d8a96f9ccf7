#pragma once
// A file read as raw bytes. Opening or reading throws a new CFileException on failure.

#include "platform/FileException.h"
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>

class CFile {
public:
  // Open flags. Access: read only. Sharing, as far as Linux allows (see Open): by default a
  // file is not shared. Type: binary, or text without typeBinary, which only CStdioFile tells
  // apart. Descriptors are never inherited by other programs.
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    typeBinary = 0x8000,
  };

  CFile();
  // Opens the file and throws a new CFileException when it cannot.
  CFile(const CString& path, UINT flags);
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens an existing file for reading. On failure returns FALSE and, when `error` is
  // given, fills it in. Sharing is kept with advisory locks (flock): unless shareDenyNone is
  // given, the open fails with sharingViolation while another open file holds a lock on the
  // file, and holds its own until the file is closed (a shared lock for shareDenyWrite, else
  // an exclusive one). Programs that take no such lock are not kept out. A folder cannot be
  // opened (accessDenied).
  virtual BOOL Open(const CString& path, UINT flags, CFileException* error = nullptr);

  // The length of the file now, in bytes.
  std::uint64_t GetLength() const;
  // Reads up to `count` bytes; fewer only at the end of the file. Throws a new
  // CFileException on a read error.
  virtual UINT Read(void* buffer, UINT count);
  // Reads up to `count` bytes from `offset` on, wherever the next Read would start (which stays
  // as it was); fewer only at the end of the file. Throws a new CFileException on a read error.
  UINT ReadAt(std::uint64_t offset, void* buffer, UINT count);
  virtual void Close();

  bool IsOpen() const { return m_fd >= 0; }
  // The open file is a regular file (not a FIFO, a device or a socket), whose reads end.
  bool IsRegularFile() const;
  // Its size, modification time or change time is no longer what it was when it was opened
  // (also when that cannot be told). The times are the file system's: a write within its
  // clock's tick of the open may go unseen.
  bool ChangedSinceOpen() const;

protected:
  // Reads whatever the system gives, at most `count` bytes; 0 at the end of the file.
  std::size_t ReadSome(void* buffer, std::size_t count);
  [[noreturn]] void ThrowError(int cause, int error) const;

  int m_fd = -1;
  CString m_path;

private:
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
    bool operator==(const Stamp&) const = default;
    static Stamp Of(const struct stat& st);
  };
  Stamp m_opened;
};
