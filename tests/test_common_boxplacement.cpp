/*
 * Checks that BoxPlacement::beside puts a box next to an area to keep in sight, trying below, then
 * above, then right, then left, and taking the first side where it fits with a 4-pixel gap. The
 * box is then shifted along that side to stay on the screen. When no side fits, it takes the side
 * with the most room.
 */
#include "boxplacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const QRect kScreen(0, 0, 1280, 1024);

TEST(BoxPlacement, FirstSideWhereTheBoxFitsThenTheRoomiest) {
  struct Case {
    const char *name;
    QRect keep;
    QSize box;
    QRect screen;
    QPoint expected;
  };
  // In the first case the area ends at 50 + 120 = 170, so the box starts at 174, and it fits below
  // because 174 + 150 <= 1024.
  const std::vector<Case> cases = {
      {"below", QRect(100, 50, 770, 120), QSize(400, 150), kScreen, QPoint(100, 174)},
      {"below, moved left onto the screen", QRect(1000, 50, 270, 120), QSize(400, 150), kScreen,
       QPoint(880, 174)},
      {"above when below is short", QRect(100, 900, 770, 120), QSize(400, 150), kScreen,
       QPoint(100, 746)},
      {"right when neither fits", QRect(0, 100, 600, 900), QSize(400, 150), kScreen,
       QPoint(604, 100)},
      {"left when only it fits", QRect(700, 100, 580, 900), QSize(400, 150), kScreen,
       QPoint(296, 100)},
      {"right, moved up onto the screen", QRect(0, 100, 600, 900), QSize(400, 300), kScreen,
       QPoint(604, 100)},
      {"nothing fits: the side with most room", QRect(100, 100, 1080, 824), QSize(400, 150),
       kScreen, QPoint(100, 874)},
      {"screen not at the origin", QRect(1400, 20, 700, 100), QSize(300, 100),
       QRect(1280, 0, 1920, 1080), QPoint(1400, 124)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BoxPlacement::beside(c.keep, c.box, c.screen), c.expected) << c.name;
}

TEST(BoxPlacement, TheBoxNeverCoversTheAreaWhenItFitsBesideIt) {
  const QSize box(380, 160);
  // The rooms above and below always add up to 1024 - 120 = 904 pixels, so at every position one
  // side holds the 160-pixel box plus its gap.
  for (int x = 0; x <= 1280 - 770; x += 85) {
    for (int y = 0; y <= 1024 - 120; y += 113) {
      const QRect keep(x, y, 770, 120);
      const QRect placed(BoxPlacement::beside(keep, box, kScreen), box);
      EXPECT_FALSE(placed.intersects(keep)) << x << "," << y;
      EXPECT_TRUE(kScreen.contains(placed)) << x << "," << y;
    }
  }
}

} // namespace
