#pragma once
// Text for a terminal: whatever came from a peer or a file is shown, never obeyed. A pure
// function.

#include <QString>

namespace cli {

// `text` with every C0 and C1 control character and DEL written as \xHH and every
// bidirectional formatting character (which would reorder what follows it on the line)
// written as \uHHHH. Everything else, including a backslash, stays as it is.
QString TerminalText(const QString& text);

}  // namespace cli
