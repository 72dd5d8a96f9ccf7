#pragma once
// The firmware file named on the command line, taken as the bytes of its name (a name that is
// not valid UTF-8 included) and only when it is a regular file: a device such as /dev/zero
// would never end, a FIFO could hold the program in its open or read.

#include "SystemFiles.h"

#include <QString>

#include <string>

namespace cli {

class FirmwareFile {
public:
  FirmwareFile() = default;
  ~FirmwareFile();
  FirmwareFile(const FirmwareFile&) = delete;
  FirmwareFile& operator=(const FirmwareFile&) = delete;

  // Opens the file named by `name` without waiting for a writer; false with `*failure` set
  // (naming the file) when it cannot be opened or is not a regular file.
  bool Open(const std::string& name, QString* failure);

  // The name for people: as given when it is valid UTF-8, otherwise with each byte that is
  // not printable ASCII written as \xHH.
  QString Shown() const { return m_shown; }
  // A path that names the very file that was checked, for the readers that open by path.
  QString ReadPath() const { return m_readPath; }

private:
  sysfiles::Handle m_handle = sysfiles::kNoHandle;
  QString m_shown;
  QString m_readPath;
};

}  // namespace cli
