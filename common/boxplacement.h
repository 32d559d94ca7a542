#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a box goes so that it leaves an area of the screen in sight: the
// first side of the area, of below, above, right and left, on which the box
// fits wholly on the screen; failing all, the side with the most room, moved
// onto the screen as far as it goes.
class BoxPlacement {
public:
  // The box's top-left corner. `box` is the size of the box with its frame,
  // `keep` the area to leave in sight and `screen` the usable screen, all in
  // the same coordinates. A gap of `margin` pixels is left around the area.
  static QPoint beside(const QRect &keep, const QSize &box, const QRect &screen, int margin = 4);
};
