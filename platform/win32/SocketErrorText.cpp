/*
 * Words a Winsock error number for use inside a caller's sentence, or gives "error N" when the
 * system has no message.
 */
#include "platform/SocketError.h"

namespace winsock {

QString ErrorText(int code) {
  // FormatMessageW allocates the buffer and stores its address here; on failure it stays null,
  // which LocalFree accepts.
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  QString shown = length > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                             : QStringLiteral("error %1").arg(code);
  ::LocalFree(text);
  // The system's sentence, as a clause of the caller's.
  if (shown.endsWith(QLatin1Char('.'))) shown.chop(1);
  return shown;
}

}  // namespace winsock
