#include "TerminalText.h"

namespace cli {

namespace {

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Marks and embeddings, overrides and isolates: each changes the order in which the terminal
// shows the characters after it.
bool IsBidiControl(char16_t c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString TerminalText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (IsControl(c))
      shown += QStringLiteral("\\x%1").arg(static_cast<unsigned>(c), 2, 16, QLatin1Char('0'));
    else if (IsBidiControl(c))
      shown += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
    else
      shown += ch;
  }
  return shown;
}

}  // namespace cli
