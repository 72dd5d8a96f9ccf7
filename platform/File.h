#pragma once
// Files read by the application: CFile for raw bytes, CStdioFile for lines of text, and
// CFileException, which both throw (as a pointer) when a file cannot be opened or read.

#include "platform/Exception.h"
#include "platform/LineReader.h"
#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CFileException : public CException {
public:
  enum Cause {
    none = 0,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };

  explicit CFileException(int cause = none, LONG osError = -1, const CString& fileName = CString());

  // The report names the file (or says that it is unnamed) and the cause, for example
  // "/home/service/fw.bin was not found." or "An unnamed file was not found.".
  CString GetErrorMessage() const override;

  // The cause that matches a POSIX error number.
  static int CauseFromErrno(int error);

  int m_cause;
  LONG m_lOsError;  // the POSIX error number, -1 when there is none
  CString m_strFileName;
};

class CFile {
public:
  // Open flags. Access: read only. Sharing, as far as Linux allows (see Open): by default a
  // file is not shared. Type: binary or text, which only CStdioFile tells apart.
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    shareCompat = 0x0000,      // same as shareExclusive
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,    // always so: descriptors are never inherited
    typeText = 0x4000,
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
  virtual void Close();

  bool IsOpen() const { return m_fd >= 0; }
  CString GetFilePath() const { return m_path; }

protected:
  // Reads whatever the system gives, at most `count` bytes; 0 at the end of the file.
  std::size_t ReadSome(void* buffer, std::size_t count);
  [[noreturn]] void ThrowError(int cause, int error) const;

  int m_fd = -1;
  CString m_path;
};

class CStdioFile : public CFile {
public:
  CStdioFile() = default;
  // Opens the file and throws a new CFileException when it cannot.
  CStdioFile(const CString& path, UINT flags);

  // As CFile::Open; without flags: read access, an existing file only, not shared, text.
  BOOL Open(const CString& path, UINT flags = modeRead, CFileException* error = nullptr) override;

  // Reads the next line into `line`, which is emptied first: the bytes up to and including
  // the next LF, however many, without that LF. In text mode (the default) a CR directly
  // before the LF goes too, a byte 0x1A ends the file, and a UTF-8 byte order mark at the
  // start of the file is skipped. A last line without LF counts.
  // Returns false only when the end of the file comes before any byte of the line. The
  // bytes are taken as UTF-8; a line that is not valid UTF-8 is taken as Latin-1. Throws a
  // new CFileException on a read error.
  BOOL ReadString(CString& line);

  // Raw bytes, continuing after the last line read.
  UINT Read(void* buffer, UINT count) override;
  void Close() override;

private:
  LineReader m_lines;
};
