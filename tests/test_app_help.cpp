/*
 * Tests the help flow started by clicking the Picture2 label on the top window: a message box
 * titled Help, five numbered badges shown over the controls its steps name, and then the cable
 * pinout window. The fixture swaps the message box for a handler that records the title, text and
 * parent and takes a snapshot of the badges while the box would be up. A polling timer closes the
 * real modal pinout window from inside its own event loop, so the click can return. Other tests
 * replace the pinout's modal run with a runner, or let the real box appear and measure it on
 * screen.
 */
#include "appfixture.h"
#include "clicklabel.h"
#include "f_cable_pinout.h"
#include "helpoverlay.h"
#include "windowpart.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

// Compared whole, with its Windows line endings and the trailing space of step 4, so any change to
// the wording fails the first test.
const QString kHelpText = "You can change de display TEXT for each ASCII value (0 to 255)\r\n"
                          "1- Select the ASCII value to Edit\r\n"
                          "2- Or enter the value (0 to 255)\r\n"
                          "3- Enter the TEXT that you want display for this ASCII value\r\n"
                          "4- You can save this special configuration to a specific FILE NAME \r\n"
                          "5- Save this configuration\r\n";

// What one badge showed while the help box was open.
struct Badge {
  QString digit;
  bool visible;
  QRect place;
};

// What the pinout window looked like while it was up.
struct PinoutSeen {
  QString title;
  QSize size;
  bool modal;
  bool resizable;
  // Only the minimize and maximize hints are checked in these flags.
  Qt::WindowFlags flags;
  bool badgesHidden;
  QWidget *parent;
};

class HelpTest : public AppFixture {
protected:
  // Every message box goes to the handler below, which records it instead of showing a dialog, so
  // the click returns without any input.
  void SetUp() override {
    AppFixture::SetUp();
    start();
    Dialogs::setMessageHandler([this](QWidget *parent, const QString &title, const QString &text) {
      messages.append({title, text});
      boxParent = parent;
      // Read inside the handler because the badges show only while the box is open and are hidden
      // again once the click returns; index i takes the i-th FR_HLP frame and Label3 label, and
      // each message adds five more entries.
      for (int i = 0; i < 5; ++i)
        badges.push_back({part<QLabel>(top.get(), "Label3", i)->text(),
                          part<QFrame>(top.get(), "FR_HLP", i)->isVisible(),
                          part<QFrame>(top.get(), "FR_HLP", i)->geometry()});
      // The overlay's own flag, checked to agree with the visible frames.
      overlayStateDuringBox = top->help()->badgesVisible();
    });
  }

  bool anyBadgeVisible() const {
    for (int i = 0; i < 5; ++i)
      if (part<QFrame>(top.get(), "FR_HLP", i)->isVisible())
        return true;
    return false;
  }

  // Closes the real modal pinout window from inside its own event loop, once
  // it is up, and notes what it looked like.
  void closePinoutWhenShown() {
    // Parented to the top window, so it is deleted along with it if the pinout never shows.
    auto *poll = new QTimer(top.get());
    poll->setInterval(5);
    // Each 5 ms tick returns early until the modal pinout is visible; poll is the context object,
    // so its deleteLater also drops this connection.
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
      auto *w = qobject_cast<F_CABLE_PINOUT *>(QApplication::activeModalWidget());
      if (!w || !w->isVisible())
        return;
      // The window counts as resizable only when its minimum and maximum sizes differ;
      // badgesHidden is sampled now, while the pinout is up.
      pinout = PinoutSeen{w->windowTitle(), w->size(),
                          w->isModal(),     w->minimumSize() != w->maximumSize(),
                          w->windowFlags(), !anyBadgeVisible(),
                          w->parentWidget()};
      // Closing ends the pinout's modal loop, which is what lets QTest::mouseClick return.
      w->close();
      poll->deleteLater();
    });
    poll->start();
  }

  QWidget *boxParent = nullptr;
  std::vector<Badge> badges;
  bool overlayStateDuringBox = false;
  // Stays empty if the poll never saw the pinout.
  std::optional<PinoutSeen> pinout;
};

TEST_F(HelpTest, BadgesShowOnlyWhileTheHelpBoxIsOpen) {
  EXPECT_FALSE(anyBadgeVisible());
  closePinoutWhenShown();
  QTest::mouseClick(part<ClickLabel>(top.get(), "Picture2"), Qt::LeftButton);

  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, "Help");
  EXPECT_EQ(messages[0].second, kHelpText);
  EXPECT_EQ(boxParent, top.get());
  EXPECT_TRUE(overlayStateDuringBox);
  // Each badge lies over the control its step is about.
  struct Mark {
    QString digit;
    QWidget *control;
  };
  // Listed in FR_HLP order, so the digits run 1,5,2,3,4; a badge only has to overlap its control's
  // geometry, not lie inside it.
  const std::vector<Mark> marks = {{"1", part<QTableWidget>(top.get(), "TABLEAU")},
                                   {"5", part<QPushButton>(top.get(), "SAVE_NOM")},
                                   {"2", part<QLineEdit>(top.get(), "ASCII")},
                                   {"3", part<QPlainTextEdit>(top.get(), "TEXTE")},
                                   {"4", part<QComboBox>(top.get(), "NOM_CFG")}};
  ASSERT_EQ(badges.size(), marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(badges[i].digit, marks[i].digit);
    EXPECT_TRUE(badges[i].visible);
    EXPECT_TRUE(badges[i].place.intersects(marks[i].control->geometry()));
  }
  EXPECT_FALSE(anyBadgeVisible());
  EXPECT_FALSE(top->help()->badgesVisible());
}

TEST_F(HelpTest, ClosingTheBoxOpensTheModalPinoutWindow) {
  closePinoutWhenShown();
  QTest::mouseClick(part<ClickLabel>(top.get(), "Picture2"), Qt::LeftButton);
  // The click returns only after the pinout window has been closed.
  ASSERT_TRUE(pinout.has_value());
  EXPECT_EQ(pinout->title, "Ostrel Serial Port Monitor Cable Pinout");
  // The same 965×663 size that the picture test checks.
  EXPECT_EQ(pinout->size, QSize(965, 663));
  EXPECT_TRUE(pinout->modal);
  EXPECT_FALSE(pinout->resizable);
  EXPECT_FALSE(pinout->flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(pinout->flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(pinout->badgesHidden);
  EXPECT_EQ(pinout->parent, nullptr);
  // Nothing of it is left behind, and the main windows are as before.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // No pinout window may survive among the top-level widgets.
  for (QWidget *w : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<F_CABLE_PINOUT *>(w), nullptr);
  EXPECT_TRUE(top->isVisible());
  EXPECT_TRUE(m->isVisible());
  EXPECT_FALSE(anyBadgeVisible());
}

TEST_F(HelpTest, RunnerAnswersEachShowingInsteadOfTheModalLoop) {
  std::vector<bool> shownVisible;
  // Called with the shown window in place of the modal loop; it records whether the window was
  // visible and modal at that moment, then returns at once.
  HelpOverlay::setPinoutRunner(
      [&](F_CABLE_PINOUT &w) { shownVisible.push_back(w.isVisible() && w.isModal()); });
  for (int i = 0; i < 2; ++i)
    QTest::mouseClick(part<ClickLabel>(top.get(), "Picture2"), Qt::LeftButton);
  // Reset, because the runner stays set for later tests otherwise.
  HelpOverlay::setPinoutRunner(nullptr);
  EXPECT_EQ(messages.size(), 2);
  EXPECT_EQ(shownVisible, std::vector<bool>({true, true}));
  EXPECT_FALSE(anyBadgeVisible());
}

TEST_F(HelpTest, RealHelpBoxLeavesBadgesAndMarkedControlsInSight) {
  // A null handler brings back the real message box; the empty runner keeps the pinout from
  // blocking after it.
  Dialogs::setMessageHandler(nullptr);
  HelpOverlay::setPinoutRunner([](F_CABLE_PINOUT &) {});
  struct Seen {
    QRect box;
    QRect area;
    std::vector<QRect> badges;
  };
  std::optional<Seen> seen;
  auto *poll = new QTimer(top.get());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
      return;
    // Badges are mapped to global coordinates to compare with the box's frame geometry, which is
    // in screen coordinates.
    Seen s{box->frameGeometry(), top->help()->areaInSight(), {}};
    for (int i = 0; i < 5; ++i) {
      QFrame *badge = part<QFrame>(top.get(), "FR_HLP", i);
      if (badge->isVisible())
        s.badges.push_back(QRect(badge->mapToGlobal(QPoint(0, 0)), badge->size()));
    }
    seen = s;
    // Accepting ends the box's modal loop so the click can return.
    box->accept();
    poll->deleteLater();
  });
  poll->start();
  QTest::mouseClick(part<ClickLabel>(top.get(), "Picture2"), Qt::LeftButton);
  HelpOverlay::setPinoutRunner(nullptr);
  ASSERT_TRUE(seen.has_value());
  ASSERT_EQ(seen->badges.size(), 5u);
  for (const QRect &badge : seen->badges) {
    EXPECT_TRUE(seen->area.contains(badge));
    EXPECT_FALSE(seen->box.intersects(badge));
  }
  for (QWidget *control : std::initializer_list<QWidget *>{
           part<QTableWidget>(top.get(), "TABLEAU"), part<QLineEdit>(top.get(), "ASCII"),
           part<QPlainTextEdit>(top.get(), "TEXTE"), part<QComboBox>(top.get(), "NOM_CFG"),
           part<QPushButton>(top.get(), "SAVE_NOM")}) {
    SCOPED_TRACE(control->objectName().toStdString());
    const QRect place(control->mapToGlobal(QPoint(0, 0)), control->size());
    EXPECT_TRUE(seen->area.contains(place));
    EXPECT_FALSE(seen->box.intersects(place));
  }
}

TEST(CablePinoutWindow, PictureFillsTheClientArea) {
  F_CABLE_PINOUT w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // On a high-DPI screen the grabbed image is the window size times the device pixel ratio.
  const QImage shot = w.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(965, 663) * shot.devicePixelRatio());
  // The drawing is not blank: its dark cable lines stand out from the white ground.
  int dark = 0;
  // Samples every third pixel: at ratio 1 that is 322 columns by 221 rows, about 71,000 points, of
  // which more than 200 must have a grey level below 100.
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width() - 1; x += 3)
      dark += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(dark, 200);
}

} // namespace
