#pragma once
// A file read as raw bytes. Opening or reading throws a new CFileException on failure.

#include "platform/FileException.h"
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class CFile {
public:
  // Open flags. Access: read only. Sharing, as far as the system allows (see Open): by default
  // a file is not shared. Type: binary, or text without typeBinary, which only CStdioFile tells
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

  // Opens an existing file for reading, following a symbolic link, and never waits for a
  // writer (a FIFO or pipe without one). On failure returns FALSE and, when `error` is given,
  // fills it in. Unless shareDenyNone is given, the open fails with sharingViolation while
  // another open keeps the file from being shared so, and keeps others out until the file is
  // closed (readers alike for shareDenyWrite, everyone otherwise). On Linux that is an
  // advisory lock (flock), which programs that take none ignore; on Windows the system's
  // share mode, which holds for every program. A folder cannot be opened (accessDenied).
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

  bool IsOpen() const { return m_file != kNoFile; }
  // The open file is a regular file (not a FIFO, a device or a socket), whose reads end.
  bool IsRegularFile() const;
  // Its size, modification time or change time is no longer what it was when it was opened
  // (also when that cannot be told). The times are the file system's: a write within its
  // clock's tick of the open may go unseen.
  bool ChangedSinceOpen() const;

  // What tells one file from another whatever its name: the device and inode on Linux, the
  // volume serial number and file index on Windows.
  struct Identity {
    std::uint64_t volume = 0, index = 0;
    bool operator==(const Identity&) const = default;
  };
  // The open file's; nullopt when it is not open or cannot be told.
  std::optional<Identity> GetIdentity() const;

protected:
  // Reads whatever the system gives, at most `count` bytes; 0 at the end of the file.
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Throws for the system's error number `error` (errno on Linux, GetLastError on Windows).
  [[noreturn]] void ThrowSystemError(LONG error) const;
  [[noreturn]] void ThrowError(int cause, LONG error) const;
  // Throws invalidFile unless the file is open.
  void RequireOpen() const;

  // The system's handle of the open file: a descriptor on Linux, a HANDLE on Windows.
  static constexpr std::intptr_t kNoFile = -1;
  std::intptr_t m_file = kNoFile;
  CString m_path;

private:
  // The system's part of Open: opens m_path into m_file and takes m_opened, or returns the
  // system's error number and leaves m_file closed.
  LONG OpenSystem(UINT flags);
  void CloseSystem();
  // Reads up to `count` bytes from `offset` on, whatever the system gives; 0 at the end.
  std::size_t ReadSomeAt(std::uint64_t offset, void* buffer, std::size_t count);

  // The size and times of the open file, in the system's units: only ever compared.
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0, changed = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> StampNow() const;
  Stamp m_opened;
};
