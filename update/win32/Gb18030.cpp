// GB18030 through Windows' code page 54936.
#include "update/Gb18030.h"

#include <windows.h>

namespace update {

namespace {

constexpr UINT kGb18030CodePage = 54936;

// One character's bytes as text, when they are valid GB18030.
bool DecodeStrictly(QByteArrayView bytes, QString* text) {
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(kGb18030CodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return false;
  text->resize(length);
  return MultiByteToWideChar(kGb18030CodePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                             reinterpret_cast<wchar_t*>(text->data()), length) == length;
}

}  // namespace

QString Gb18030Text(QByteArrayView bytes) {
  // Without MB_ERR_INVALID_CHARS, what replaces a broken sequence is the system's own choice
  // and a cut-off end may be dropped; so the bytes are decoded one character at a time, with
  // the flag. A character that does not decode gives U+FFFD for its first byte only, as the
  // bytes after it may begin a good character (a cut-off end, which callers do not pass, too).
  QString text;
  QString one;
  qsizetype i = 0;
  while (i < bytes.size()) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    if (first < 0x80) {  // ASCII, as in every code page
      text += QChar(first);
      ++i;
      continue;
    }
    const qsizetype width = Gb18030Width(bytes.sliced(i));
    if (i + width <= bytes.size() && DecodeStrictly(bytes.sliced(i, width), &one)) {
      text += one;
      i += width;
    } else {
      text += QChar::ReplacementCharacter;
      ++i;
    }
  }
  return text;
}

}  // namespace update
