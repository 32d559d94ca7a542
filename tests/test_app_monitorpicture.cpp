// What the monitor window shows where its controls overlap, read from a
// picture of the whole window as it is drawn.

#include "appfixture.h"
#include "clicklabel.h"
#include "windowpart.h"

#include <QFrame>
#include <QImage>
#include <QLabel>

#include <optional>
#include <vector>

namespace {

// Starts the application in SetUp, and can grab the monitor window as one image. Tests compare
// that image with widget geometry.
class MonitorPictureTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  QImage windowPicture() const {
    QImage picture = m->grab().toImage();
    // A ratio of 1 keeps image pixels equal to widget coordinates, which the geometry-based loops
    // below rely on.
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);
    return picture;
  }
};

// A pixel counts as white when all three channels are above 245 out of 255.
bool isWhite(QRgb pixel) {
  return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

TEST_F(MonitorPictureTest, SerialMonitorPictureShowsOverTheMonitorFrame) {
  const QImage own = part<ClickLabel>(m, "Picture2_0")->pixmap().toImage();
  int drawn = 0;
  for (int y = 0; y < own.height(); ++y)
    for (int x = 0; x < own.width(); ++x)
      drawn += qAlpha(own.pixel(x, y)) > 128 && !isWhite(own.pixel(x, y));
  // Counts the opaque, non-white pixels of the label's own pixmap. Requiring more than 100 keeps
  // the test from passing on an almost blank picture.
  ASSERT_GT(drawn, 100);
  const QImage window = windowPicture();
  const QRect place = part<ClickLabel>(m, "Picture2_0")->geometry();
  ASSERT_TRUE(part<QFrame>(m, "FR_MONITOR")->geometry().intersects(place));
  int shown = 0;
  // geometry() is relative to the monitor window, which is also what the grab covers. For example,
  // drawn 1000 needs shown ≥ 900, using integer division.
  for (int y = place.top(); y <= place.bottom(); ++y)
    for (int x = place.left(); x <= place.right(); ++x)
      shown += !isWhite(window.pixel(x, y));
  // Covered by the frame, the place would be white all over.
  EXPECT_GE(shown, drawn * 9 / 10) << "drawn " << drawn << " shown " << shown;
}

// The lowest row of the label's own picture that holds caption pixels: the
// text's colour, inside the label's border.
std::optional<int> lowestTextRow(QLabel *label) {
  // Rows and columns inside frameWidth()+1 are scanned in increasing y. Any pixel whose gray level
  // is within 60 of the text colour's gray updates `lowest`, so the result is the last such row.
  // It is nullopt when no pixel matches.
  const QImage own = label->grab().toImage();
  const QRgb text = label->palette().color(QPalette::WindowText).rgb();
  const int border = label->frameWidth() + 1;
  std::optional<int> lowest;
  for (int y = border; y < own.height() - border; ++y)
    for (int x = border; x < own.width() - border; ++x) {
      const QRgb p = own.pixel(x, y);
      if (std::abs(qGray(p) - qGray(text)) < 60)
        lowest = y;
    }
  return lowest;
}

TEST_F(MonitorPictureTest, StatusCaptionsShowWholeAboveTheColouredBars) {
  struct Case {
    const char *name;
    Side side;
    PortState state;
    const char *caption;
  };
  const std::vector<Case> cases = {
      {"virtual side closed", Side::Virtual, PortState{}, "PORT CLOSE"},
      {"virtual side open", Side::Virtual, PortState::open(), "PORT OPEN"},
      {"device side closed", Side::Device, PortState{}, "PORT CLOSE"},
      {"device side open", Side::Device, PortState::open(), "PORT OPEN"},
      {"device side failed", Side::Device, PortState::error("gone"), "ERROR"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    m->showState(c.side, c.state);
    ASSERT_EQ(shown(c.side).caption, c.caption);
    // Both status labels share one name: index 0 is the device side and index 1 is the virtual
    // side.
    QLabel *label = part<QLabel>(m, "PORT_MSG", c.side == Side::Device ? 0 : 1);
    const QFrame *bar =
        c.side == Side::Device ? part<QFrame>(m, "Shape1") : part<QFrame>(m, "FR_VSP");
    ASSERT_TRUE(bar->geometry().intersects(label->geometry()));
    const std::optional<int> lowest = lowestTextRow(label);
    ASSERT_TRUE(lowest.has_value());
    // Converts the caption's lowest row to window coordinates; it must end above the bar's top
    // edge.
    EXPECT_LT(label->y() + *lowest, bar->y()) << "caption ends at row " << *lowest;
    // The window shows the label's own picture above the bar, caption included.
    const QImage own = label->grab().toImage();
    const QImage window = windowPicture();
    int differing = 0;
    // Compares every row from the label's top down to the bar's top. For example, a label at y 40
    // and a bar at y 52 give rows 0 to 11. Any differing pixel means something is drawn over the
    // label.
    for (int y = 0; y < bar->y() - label->y(); ++y)
      for (int x = 0; x < own.width(); ++x)
        differing += own.pixel(x, y) != window.pixel(label->x() + x, label->y() + y);
    EXPECT_EQ(differing, 0);
  }
}

} // namespace
