#pragma once
// The error that CFile and CStdioFile throw (as a pointer) when a file cannot be opened or read.

#include "platform/Exception.h"
#include "platform/Types.h"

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

  // The cause that matches a C runtime error number (errno).
  static int CauseFromErrno(int error);
  // The cause that matches an error number of the system's file calls: errno on Linux,
  // GetLastError's on Windows.
  static int CauseFromSystemError(LONG error);

  int m_cause;
  LONG m_lOsError;  // the system's error number (see CauseFromSystemError), -1 when there is none
  CString m_strFileName;

private:
  // The system's error number says that the path names a folder.
  static bool IsFolderError(LONG error);
};
