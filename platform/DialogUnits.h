#pragma once
// Dialog units: positions and sizes of a template, turned into pixels from the dialog font
// (a quarter of the font's average character width across, an eighth of its height down).

#include <QFont>
#include <QRect>

struct DialogBaseUnits {
  int x, y;  // average character width and character height, in pixels

  static DialogBaseUnits Of(const QFont& font);
  // Whole dialog units, rounded to the nearest pixel.
  QRect ToPixels(int x, int y, int width, int height) const;
};

// The font of a template's face and size. The template's face is not installed on Linux;
// a CJK font of the same role (it renders the Chinese captions) and close metrics stands in.
QFont DialogFont(const char* face, int points);
