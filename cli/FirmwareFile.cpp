/*
 * Opens the firmware file once, checks through the open handle that it is a regular file, and
 * keeps that handle until the object goes, so that the file checked and the file read later are
 * the same. ReadPath is of use only after Open has succeeded; Shown is set even when Open fails,
 * because its refusals name the file.
 */
#include "FirmwareFile.h"

#include "platform/FileException.h"

#include <QStringDecoder>

#include <cerrno>

namespace cli {

namespace {

QString ShownName(const std::string& name) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
  if (!utf8.hasError()) return decoded;
  QString shown;
  for (const char c : name) {
    // Plain char may be signed, and a byte such as 0xff would then be -1 and not give the two
    // digits of \xff.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f)
      shown += QLatin1Char(c);
    else
      shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
  }
  return shown;
}

}  // namespace

FirmwareFile::~FirmwareFile() {
  if (m_handle != sysfiles::kNoHandle) sysfiles::Close(m_handle);
}

bool FirmwareFile::Open(const std::string& name, QString* failure) {
  m_shown = ShownName(name);
  sysfiles::Handle handle = sysfiles::kNoHandle;
  // Held by its name while it is open, so that the path below keeps naming it.
  const int error = name.empty() ? ENOENT : sysfiles::OpenForReading(name, true, &handle);
  if (error != 0) {
    *failure = CFileException(CFileException::CauseFromErrno(error), error, m_shown).GetErrorMessage();
    return false;
  }
  sysfiles::Kind kind = sysfiles::Kind::Other;
  if (sysfiles::KindOf(handle, &kind) != 0 || kind != sysfiles::Kind::Regular) {
    sysfiles::Close(handle);
    *failure = kind == sysfiles::Kind::Folder ? QStringLiteral("%1 is a folder, not a file.").arg(m_shown)
                                              : QStringLiteral(
                                                    "%1 is not a regular file (a device, a FIFO or a socket); "
                                                    "a firmware image is read only from a regular file.")
                                                    .arg(m_shown);
    return false;
  }
  // The object owns the handle only from here on; a refused file was closed above, so the
  // destructor finds kNoHandle and does nothing.
  m_handle = handle;
  m_readPath = sysfiles::PathOf(handle);
  return true;
}

}  // namespace cli
