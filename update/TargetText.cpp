#include "update/TargetText.h"

#include "update/Gb18030.h"

#include <QStringDecoder>

namespace update {

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character that is not complete yet.
qsizetype Utf8CutTail(QByteArrayView bytes) {
  for (qsizetype k = 1; k <= 3 && k <= bytes.size(); ++k) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - k]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > k ? k : 0;
  }
  return 0;
}

// The same for GB18030. The code is not self-synchronising, so it is walked from the start.
qsizetype Gb18030CutTail(QByteArrayView bytes) {
  qsizetype i = 0;
  while (i < bytes.size()) {
    const qsizetype width = Gb18030Width(bytes.sliced(i));
    if (i + width > bytes.size()) return bytes.size() - i;
    i += width;
  }
  return 0;
}

// Valid UTF-8, apart from the start of a character cut off at the end.
bool IsUtf8(QByteArrayView bytes) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = utf8.decode(bytes.first(bytes.size() - Utf8CutTail(bytes)));  // decoding happens here
  return !utf8.hasError();
}

}  // namespace

bool LeftoverContinues(QByteArrayView leftover, QByteArrayView next) {
  return IsUtf8(leftover.toByteArray() + next.toByteArray()) || !IsUtf8(next);
}

QString TargetText(QByteArrayView bytes, qsizetype* cut) {
  *cut = Utf8CutTail(bytes);
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes.first(bytes.size() - *cut));
  if (!utf8.hasError()) return text;
  *cut = Gb18030CutTail(bytes);
  return Gb18030Text(bytes.first(bytes.size() - *cut));
}

QString UnfinishedText(QByteArrayView bytes) {
  const qsizetype cut = Gb18030CutTail(bytes);
  QString text = Gb18030Text(bytes.first(bytes.size() - cut));
  if (cut > 0) text += QChar::ReplacementCharacter;
  return text;
}

QString WithoutLineEnd(QString text) {
  qsizetype end = text.size();
  while (end > 0 && (text[end - 1] == u'\r' || text[end - 1] == u'\n')) --end;
  text.truncate(end);
  return text;
}

}  // namespace update
