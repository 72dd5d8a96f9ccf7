/*
 * Measures a font for a dialog's base units and scales template numbers with them in whole-number
 * arithmetic.
 */
#include "platform/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace {

int ScaleRounded(int value, int numerator, int denominator) {
  // Adding half the denominator rounds the quotient: 10 * 7 / 4 is 17.5, and (70 + 2) / 4 gives
  // 18.
  return static_cast<int>((static_cast<long long>(value) * numerator + denominator / 2) / denominator);
}

}  // namespace

DialogBaseUnits DialogBaseUnits::Of(const QFont& font) {
  const QFontMetrics fm(font);
  const int width52 = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // A width of 364 gives 364 / 26 = 14, then (14 + 1) / 2 = 7.
  return {(width52 / 26 + 1) / 2, fm.height()};
}

QRect DialogBaseUnits::ToPixels(int left, int top, int width, int height) const {
  return QRect(ScaleRounded(left, x, 4), ScaleRounded(top, y, 8), ScaleRounded(width, x, 4),
               ScaleRounded(height, y, 8));
}

QFont DialogFont(const char* face, int points) {
  QString family = QString::fromUtf8(face);
  // The named face is replaced even where it is installed.
  if (family == QStringLiteral("宋体") || !QFontDatabase::families().contains(family)) {
    family = QStringLiteral("WenQuanYi Micro Hei");
  }
  QFont font(family);
  font.setPointSize(points);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}
