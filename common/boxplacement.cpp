#include "boxplacement.h"

#include <algorithm>
#include <array>

namespace {

// Moves a top-left corner so that the box lies on the screen, where it can.
QPoint ontoScreen(QPoint at, const QSize &box, const QRect &screen) {
  at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - box.width())));
  at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - box.height())));
  return at;
}

} // namespace

QPoint BoxPlacement::beside(const QRect &keep, const QSize &box, const QRect &screen, int margin) {
  const QRect area = keep.adjusted(-margin, -margin, margin, margin);
  struct Side {
    QPoint corner; // before it is moved onto the screen along the side
    int room;      // screen space on that side of the area
    int needed;
  };
  const std::array<Side, 4> sides = {{
      {{keep.left(), area.bottom() + 1}, screen.bottom() - area.bottom(), box.height()},
      {{keep.left(), area.top() - box.height()}, area.top() - screen.top(), box.height()},
      {{area.right() + 1, keep.top()}, screen.right() - area.right(), box.width()},
      {{area.left() - box.width(), keep.top()}, area.left() - screen.left(), box.width()},
  }};
  for (const Side &side : sides) {
    if (side.room >= side.needed)
      return ontoScreen(side.corner, box, screen);
  }
  const auto roomiest =
      std::max_element(sides.begin(), sides.end(), [](const Side &a, const Side &b) {
        return a.room - a.needed < b.room - b.needed;
      });
  return ontoScreen(roomiest->corner, box, screen);
}
