/*
 * Maps C runtime error numbers to the causes of CFileException and builds the sentence shown to
 * the user. The constructor only stores the cause, the system's number and the file name, and
 * GetErrorMessage reads them later. The cause picks the sentence; the number only refines
 * accessDenied.
 */
#include "platform/FileException.h"

// The system's error numbers are read in platform/posix/FileException.cpp and
// platform/win32/FileException.cpp.

#include <cerrno>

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
    // A lock request that does not wait gives this number when another open holds the lock, so it
    // reads as a file in use.
    case EWOULDBLOCK: return sharingViolation;
    case ENOLCK: return lockViolation;
    case ENOSPC:
#ifdef EDQUOT  // not every C runtime has it (MinGW's has not)
    case EDQUOT:
#endif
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
      // EACCES and EISDIR both end up as accessDenied, so the stored system number decides which
      // of the two sentences is shown.
      text = IsFolderError(m_lOsError) ? QStringLiteral("%1 is a folder, not a file.")
                                       : QStringLiteral("Access to %1 was denied.");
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
  // Only the unnamed case raises the first letter, since a path must be shown as it is: "an
  // unnamed file was not found." becomes "An unnamed file was not found.".
  text[0] = text[0].toUpper();
  return text;
}
