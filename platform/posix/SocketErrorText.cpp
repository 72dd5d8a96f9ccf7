/*
 * Words a layer error through its errno, with strerror's text.
 */
#include "platform/SocketError.h"

#include <cstring>

namespace winsock {

QString ErrorText(int code) { return QString::fromLocal8Bit(std::strerror(ErrnoFromWsaError(code))); }

}  // namespace winsock
