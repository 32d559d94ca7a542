/*
 * Tests the LineLamps strip, six lamps for DTR, RTS, CTS, DSR, DCD and RI fed a modem-line mask
 * built from the TIOCM bits, both on its own and on the monitor window. A negative mask makes the
 * state unknown, drawn as hollow grey rings; otherwise each lamp is lit or dark by its own bit
 * alone. The standalone tests render the strip over the panel colour and sample each lamp's centre
 * and left edge. The window tests check the strip's place against every other visible control, its
 * pixels in a grab of the window, and the tool tip shown under the mouse.
 */
#include "appfixture.h"
#include "linelamps.h"
#include "twips.h"
#include "userinput.h"
#include "windowpart.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include <sys/ioctl.h>

#include <array>

namespace {

// The panel of the background picture the lamps sit on.
const QColor kPanel(15, 27, 51);

// Unknown stands for a negative mask, when no line state has been read.
enum Look { Off, On, Unknown };

struct LampCase {
  const char *name;
  int lines;
  // Indexed by lamp number, in the order of the trailing comment.
  std::array<Look, LineLamps::kLampCount> looks; // DTR RTS CTS DSR DCD RI
};

// Played in order on one strip, so that each row also checks the change
// from the row before (unknown in the middle, then known again).
const LampCase kCases[] = {
    {"none", 0, {Off, Off, Off, Off, Off, Off}},
    {"dtr", TIOCM_DTR, {On, Off, Off, Off, Off, Off}},
    {"rts", TIOCM_RTS, {Off, On, Off, Off, Off, Off}},
    {"cts", TIOCM_CTS, {Off, Off, On, Off, Off, Off}},
    {"dsr", TIOCM_DSR, {Off, Off, Off, On, Off, Off}},
    {"dcd", TIOCM_CD, {Off, Off, Off, Off, On, Off}},
    {"ri", TIOCM_RI, {Off, Off, Off, Off, Off, On}},
    {"unknown", -1, {Unknown, Unknown, Unknown, Unknown, Unknown, Unknown}},
    {"outputs", TIOCM_DTR | TIOCM_RTS, {On, On, Off, Off, Off, Off}},
    {"all",
     TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI,
     {On, On, On, On, On, On}},
    {"unknown again", -1, {Unknown, Unknown, Unknown, Unknown, Unknown, Unknown}},
    {"other bits only", TIOCM_LE | TIOCM_ST | TIOCM_SR, {Off, Off, Off, Off, Off, Off}},
    {"inputs", TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RI, {Off, Off, On, On, On, On}},
};

// The strip drawn on the panel's colour, as it shows on the window.
QImage rendered(LineLamps &lamps) {
  // RGB32 has no alpha, so filling with the panel colour first lets whatever the lamps leave
  // unpainted show that colour, as on the window.
  QImage image(lamps.size(), QImage::Format_RGB32);
  image.fill(kPanel);
  // An empty region renders the whole widget; passing only DrawChildren leaves out the window
  // background, so the panel fill is not painted over.
  lamps.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Per-channel check: rgb(20,30,60) is near kPanel (15,27,51) at the default 24, its largest
// difference being 9, but not at a tolerance of 4.
bool near(const QColor &a, const QColor &b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QString looked(const QColor &c) {
  return QString("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

TEST(LineLampsWidget, StateAndPaintingFollowTheLines) {
  LineLamps lamps;
  // The strip's design size of 2340 by 390 twips, converted to pixels.
  lamps.resize(Twips::toPixels(2340), Twips::toPixels(390));
  EXPECT_FALSE(lamps.isKnown()) << "nothing read yet";
  for (const LampCase &c : kCases) {
    SCOPED_TRACE(c.name);
    lamps.setLines(c.lines);
    // Known follows the sign alone: 0 is known with every lamp off, -1 is unknown.
    EXPECT_EQ(lamps.isKnown(), c.lines >= 0);
    // The mask comes back as given, including -1 and bits no lamp uses, as in the other bits only
    // row.
    EXPECT_EQ(lamps.lines(), c.lines);
    const QImage image = rendered(lamps);
    for (int i = 0; i < LineLamps::kLampCount; ++i) {
      SCOPED_TRACE(LineLamps::lampName(i).toStdString());
      EXPECT_EQ(lamps.isLit(i), c.looks[i] == On);
      const QRect disc = lamps.lampRect(i);
      // Keeps the sampled pixels inside the rendered image.
      ASSERT_TRUE(lamps.rect().contains(disc));
      const QColor centre = image.pixelColor(disc.center());
      // The disc's leftmost column at centre height, where an unknown lamp's ring is drawn.
      const QColor rim = image.pixelColor(disc.left(), disc.center().y());
      switch (c.looks[i]) {
      case On:
        EXPECT_TRUE(near(centre, LineLamps::litColour())) << looked(centre).toStdString();
        break;
      case Off:
        EXPECT_TRUE(near(centre, LineLamps::darkColour())) << looked(centre).toStdString();
        break;
      case Unknown:
        // Hollow: the panel shows through, only a grey ring is drawn.
        EXPECT_TRUE(near(centre, kPanel, 4)) << looked(centre).toStdString();
        // Wider tolerance, as the ring's edge pixels blend with the panel.
        EXPECT_TRUE(near(rim, LineLamps::unknownColour(), 40)) << looked(rim).toStdString();
        break;
      }
      const QString tip = lamps.lampToolTip(i);
      EXPECT_TRUE(tip.startsWith(LineLamps::lampName(i))) << tip.toStdString();
      // For an unknown lamp only the text up to the opening parenthesis is required.
      const char *state = c.looks[i] == On    ? ": asserted"
                          : c.looks[i] == Off ? ": not asserted"
                                              : ": unknown (no modem lines on this port";
      EXPECT_TRUE(tip.contains(state)) << tip.toStdString();
    }
  }
}

TEST(LineLampsWidget, LampsAreLabelledAndTellApart) {
  const char *names[] = {"DTR", "RTS", "CTS", "DSR", "DCD", "RI"};
  LineLamps lamps;
  lamps.resize(Twips::toPixels(2340), Twips::toPixels(390));
  for (int i = 0; i < LineLamps::kLampCount; ++i) {
    EXPECT_EQ(LineLamps::lampName(i), names[i]);
    // lampAt must map each disc's centre back to its own index.
    EXPECT_EQ(lamps.lampAt(lamps.lampRect(i).center()), i);
    for (int j = i + 1; j < LineLamps::kLampCount; ++j)
      EXPECT_FALSE(lamps.lampRect(i).intersects(lamps.lampRect(j))) << i << " " << j;
  }
  // Each line's bit lights its own lamp and no other; other bits light none.
  const int bits[] = {TIOCM_DTR, TIOCM_RTS, TIOCM_CTS, TIOCM_DSR, TIOCM_CD, TIOCM_RI};
  // Each of the low 16 bits alone: bits[i] == 1 << bit holds only when that single bit is lamp i's
  // own, so bits such as TIOCM_LE light nothing.
  for (int bit = 0; bit < 16; ++bit) {
    lamps.setLines(1 << bit);
    for (int i = 0; i < LineLamps::kLampCount; ++i)
      EXPECT_EQ(lamps.isLit(i), bits[i] == 1 << bit) << "bit " << bit << " lamp " << i;
  }
}

class LineLampsWindow : public AppFixture {
protected:
  // In the monitor window's coordinates, since the strip is its direct child.
  QRect lampsPlace() const { return m->lineLamps()->geometry(); }
};

TEST_F(LineLampsWindow, StripCoversNoControlOfTheMonitorWindow) {
  start();
  LineLamps *lamps = m->lineLamps();
  ASSERT_NE(lamps, nullptr);
  EXPECT_EQ(lamps->parentWidget(), m);
  EXPECT_TRUE(lamps->isVisibleTo(m));
  EXPECT_EQ(m->size(), QSize(Twips::toPixels(11535), Twips::toPixels(6705)))
      << "the window keeps its design size";
  const QRect place = lampsPlace();
  EXPECT_TRUE(m->rect().contains(place));
  // On the dark panel titled Second Serial Port, over the device side's controls.
  EXPECT_TRUE(QRect(410, 2, 248, 80).contains(place));
  int looked = 0;
  // Every visible descendant but the strip and its children is mapped into m and must miss the
  // strip; looked counts them, so the loop cannot pass by checking nothing.
  for (QWidget *w : m->findChildren<QWidget *>()) {
    if (w == lamps || lamps->isAncestorOf(w) || !w->isVisibleTo(m))
      continue;
    const QRect other(w->mapTo(m, QPoint(0, 0)), w->size());
    EXPECT_FALSE(other.intersects(place)) << w->objectName().toStdString();
    ++looked;
  }
  EXPECT_GT(looked, 30);
  // The strip takes no room the layout gives the traffic view, however the window is sized.
  m->resize(m->size() + QSize(200, 150));
  ASSERT_TRUE(
      waitFor([&] { return part<QFrame>(m, "FR_MONITOR")->height() > Twips::toPixels(3750); }));
  EXPECT_EQ(lampsPlace(), place);
  EXPECT_FALSE(QRect(part<QFrame>(m, "FR_MONITOR")->pos(), part<QFrame>(m, "FR_MONITOR")->size())
                   .intersects(place));
}

TEST_F(LineLampsWindow, LampsShowOnTheWindowAsFed) {
  start();
  m->show();
  LineLamps *lamps = m->lineLamps();
  EXPECT_FALSE(lamps->isKnown()) << "no lines are known before the first report";
  // DTR with DCD, then unknown, then RI alone: known to unknown and back on one window.
  for (const int lines : {TIOCM_DTR | TIOCM_CD, -1, TIOCM_RI}) {
    SCOPED_TRACE(lines);
    lamps->setLines(lines);
    const QImage window = m->grab().toImage();
    for (int i = 0; i < LineLamps::kLampCount; ++i) {
      // The lamp rectangle is in strip coordinates; adding the strip's position moves it into m's,
      // and the pixel ratio scales it to the grab.
      const QPoint centre = lamps->lampRect(i).center() + lamps->pos();
      const QColor seen = window.pixelColor(window.devicePixelRatio() * centre);
      // An unknown lamp is hollow, so its centre shows the panel, checked at a tolerance of 8.
      const QColor expected = lines < 0         ? kPanel
                              : lamps->isLit(i) ? LineLamps::litColour()
                                                : LineLamps::darkColour();
      EXPECT_TRUE(near(seen, expected, lines < 0 ? 8 : 24))
          << LineLamps::lampName(i).toStdString() << " " << looked(seen).toStdString();
    }
  }
}

TEST_F(LineLampsWindow, HoveringALampNamesItsLineAndState) {
  start();
  m->show();
  LineLamps *lamps = m->lineLamps();
  lamps->setLines(TIOCM_DSR);
  // The window must be active for mouse moves over it to bring up tool tips.
  ASSERT_TRUE(UserInput::activateWindowOf(m));
  // With only DSR set, lamp 3 (DSR) is asserted and lamp 0 (DTR) is not.
  for (const int i : {3, 0}) {
    const QPoint at = lamps->mapTo(m, lamps->lampRect(i).center());
    QTest::mouseMove(m, at);
    EXPECT_TRUE(waitFor([&] {
      return QToolTip::isVisible() && QToolTip::text() == lamps->lampToolTip(i);
    })) << QToolTip::text().toStdString();
    // Hidden so the next lamp's check cannot match a tip left from this one.
    QToolTip::hideText();
  }
  EXPECT_EQ(lamps->lampToolTip(3), "DSR (Data Set Ready): asserted");
  EXPECT_EQ(lamps->lampToolTip(0), "DTR (Data Terminal Ready): not asserted");
}

} // namespace
