// The file errors of the system's calls on Windows: GetLastError's numbers.
#include "platform/FileException.h"

// The DWORD error number was carried in a LONG, so the cast restores it for the case labels. A
// number without a case of its own ends as genericException.
int CFileException::CauseFromSystemError(LONG error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_CANT_RESOLVE_FILENAME: return badPath;
    case ERROR_ACCESS_DENIED:
    // CFile::OpenSystem reports a folder with this number in place of ERROR_ACCESS_DENIED. Both
    // give the same cause, so only the number itself, through IsFolderError, still tells a folder
    // apart.
    case ERROR_DIRECTORY:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE: return accessDenied;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_IO_DEVICE: return hardIO;
    case ERROR_SHARING_VIOLATION:
    case ERROR_PIPE_BUSY: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
  }
}

bool CFileException::IsFolderError(LONG error) { return static_cast<DWORD>(error) == ERROR_DIRECTORY; }
