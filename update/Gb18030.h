#pragma once
// GB18030, the code page of the devices' Chinese texts, as text: Qt's converter on Linux (its
// Qt has ICU); on Windows the system's code page 54936, as our Qt for Windows, built without
// ICU, knows no GB18030.

#include <QByteArrayView>
#include <QString>

namespace update {

// GB18030 bytes that end on a whole character, as text; an invalid sequence becomes U+FFFD.
QString Gb18030Text(QByteArrayView bytes);

// How many bytes the GB18030 character that begins `bytes` (not empty) takes: one for a byte
// below 0x81 or 0xFF, otherwise two, or four when the second byte is a digit. More than
// bytes.size() when they end before the character does.
inline qsizetype Gb18030Width(QByteArrayView bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first < 0x81 || first == 0xFF) return 1;
  if (bytes.size() < 2) return 2;
  const auto second = static_cast<unsigned char>(bytes[1]);
  return second >= 0x30 && second <= 0x39 ? 4 : 2;
}

}  // namespace update
