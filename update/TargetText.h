#pragma once
// What a target sends back, as text: pure functions.

#include <QByteArrayView>
#include <QString>

namespace update {

// What a target sent, as text: UTF-8 when the bytes are valid UTF-8, otherwise GB18030, the
// code page of the devices' Chinese texts. `cut` receives how many bytes at the end begin a
// character that the read cut off.
QString TargetText(QByteArrayView bytes, qsizetype* cut);

// The start of a character that never got its end, as text.
QString UnfinishedText(QByteArrayView bytes);

// A line without its trailing line ends.
QString WithoutLineEnd(QString text);

}  // namespace update
