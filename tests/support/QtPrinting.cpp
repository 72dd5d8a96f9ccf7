/*
 * Writes a QString to the stream as UTF-8 in double quotes.
 */
#include "support/QtPrinting.h"

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
