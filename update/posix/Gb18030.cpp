// GB18030 through Qt's converter (ICU).
#include "update/Gb18030.h"

#include <QStringDecoder>

namespace update {

QString Gb18030Text(QByteArrayView bytes) {
  // The decoder keeps a cut-off character's start for more bytes; the empty decode that ends
  // the input gives it as U+FFFD.
  QStringDecoder gb18030("GB18030");
  return gb18030.decode(bytes) + gb18030.decode(QByteArrayView());
}

}  // namespace update
