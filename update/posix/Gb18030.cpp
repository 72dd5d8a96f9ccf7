// GB18030 through Qt's converter (ICU).
#include "update/Gb18030.h"

#include <QStringDecoder>

namespace update {

QString Gb18030Text(QByteArrayView bytes) {
  QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
  return gb18030.decode(bytes);
}

}  // namespace update
