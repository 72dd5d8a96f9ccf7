/*
 * Draws icons on the painter a context was given and logs them in one list shared by all contexts.
 */
#include "platform/DC.h"

#include <QPainter>

namespace {

std::vector<CDC::IconDraw>& IconDraws() {
  static std::vector<CDC::IconDraw> draws;
  return draws;
}

}  // namespace

void CDC::DrawIcon(int x, int y, HICON icon) {
  // Recorded even when there is no painter or no icon.
  IconDraws().push_back({x, y, icon});
  if (m_painter && icon) {
    const int w = GetSystemMetrics(SM_CXICON);
    const int h = GetSystemMetrics(SM_CYICON);
    m_painter->drawPixmap(x, y, IconImages(icon).pixmap(w, h));
  }
}

const std::vector<CDC::IconDraw>& CDC::DrawnIcons() { return IconDraws(); }
