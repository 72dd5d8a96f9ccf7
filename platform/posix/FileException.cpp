// The file errors of the system's calls on Linux: errno.
#include "platform/FileException.h"

#include <cerrno>

int CFileException::CauseFromSystemError(LONG error) { return CauseFromErrno(static_cast<int>(error)); }

bool CFileException::IsFolderError(LONG error) { return error == EISDIR; }
