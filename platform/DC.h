#pragma once
// A paint context: draws on the painter it was given (none: draws nothing).

#include "platform/Icon.h"

#include <vector>

class QPainter;

class CDC {
public:
  explicit CDC(QPainter* painter) : m_painter(painter) {}
  virtual ~CDC() = default;
  QPainter* GetSafeHdc() const { return m_painter; }
  void DrawIcon(int x, int y, HICON icon);

  struct IconDraw {
    int x, y;
    HICON icon;
  };
  // The icons drawn since the program started, oldest first (for tests and diagnostics).
  static const std::vector<IconDraw>& DrawnIcons();

protected:
  QPainter* m_painter;
};
