#pragma once
// What a target sends back, as text: pure functions.

#include <QByteArrayView>
#include <QString>

namespace update {

// What a target sent, as text: UTF-8 when the bytes are valid UTF-8, otherwise GB18030, the
// code page of the devices' Chinese texts. `cut` receives how many bytes at the end begin a
// character that the read cut off.
QString TargetText(QByteArrayView bytes, qsizetype* cut);

// Whether bytes left over from the last read (the start of a character that it cut off) go
// before `next`, the bytes of this read. Not when `next` is valid UTF-8 on its own and the
// leftover would spoil it: after an invalid GB18030 sequence the leftover byte would be
// glued to the first character of a good line that follows.
bool LeftoverContinues(QByteArrayView leftover, QByteArrayView next);

// The start of a character that never got its end, as text.
QString UnfinishedText(QByteArrayView bytes);

// A line without its trailing line ends.
QString WithoutLineEnd(QString text);

}  // namespace update
