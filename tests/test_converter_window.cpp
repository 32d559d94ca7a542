// The converter window's make-up and how it opens, closes and stays above other windows.
#include "f_ascii_val.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include "waitfor.h"

namespace {

// A fixed-size, always-on-top window whose title bar offers only the close button.
TEST(ConverterWindow, IsAFixedTopLevelWindowWithoutMinimiseOrMaximise) {
  F_ASCII_VAL conv;
  EXPECT_EQ(conv.objectName(), "F_ASCII_VAL");
  EXPECT_EQ(conv.windowTitle(), "Converter");
  EXPECT_TRUE(conv.isWindow());
  const Qt::WindowFlags flags = conv.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(conv.minimumSize(), QSize(175, 31));
  EXPECT_EQ(conv.maximumSize(), QSize(175, 31));
  EXPECT_EQ(conv.palette().color(QPalette::Window), QColor(15, 27, 51));
  EXPECT_TRUE(conv.autoFillBackground());
  // The window stays hidden until openConverter is called.
  EXPECT_FALSE(conv.isVisible());
}

TEST(ConverterWindow, BoxesAndCaptionsSitInTheirPlaces) {
  struct Case {
    QString caption;
    QRect geometry;
    int maxLength;
    QString tooltip;
  };
  // All four boxes sit on one row at y 12. Each starts where the one before ends (29 + 39 = 69, 69
  // + 28 = 97), with a one-pixel step after the character box. The maximum lengths match the
  // widest text: 1, 3, 2 and 8 characters.
  const Case cases[] = {
      {"Char", {1, 12, 28, 19}, 1, "ASCII Character"},
      {"Dec", {30, 12, 39, 19}, 3, "Decimal Value (0 to 255)"},
      {"Hex", {69, 12, 28, 19}, 2, "Hexadecimal Value (00 to FF)"},
      {"Bin", {97, 12, 76, 19}, 8, ""},
  };
  F_ASCII_VAL conv;
  // Indexes outside 0 to 3 give null rather than a box.
  EXPECT_EQ(conv.box(-1), nullptr);
  EXPECT_EQ(conv.box(4), nullptr);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Case &c = cases[i];
    QLineEdit *box = conv.box(i);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, conv.findChild<QLineEdit *>(QStringLiteral("INP_ASCII_%1").arg(i)));
    EXPECT_EQ(box->geometry(), c.geometry);
    EXPECT_EQ(box->maxLength(), c.maxLength);
    EXPECT_EQ(box->toolTip(), c.tooltip);
    EXPECT_EQ(box->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(box->font().bold());
    // "X" is shown before any byte box text has been received.
    EXPECT_EQ(box->text(), "X");
    auto *label = conv.findChild<QLabel *>(QStringLiteral("Label1_%1").arg(i));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.caption);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Each caption sits wholly above its box.
    EXPECT_LE(label->geometry().bottom(), box->geometry().top());
  }
}

TEST(ConverterWindow, OpeningTwiceKeepsOneWindowAtItsPlace) {
  F_ASCII_VAL conv;
  conv.openConverter();
  ASSERT_TRUE(conv.isVisible());
  EXPECT_EQ(conv.pos(), QPoint(129, 136));
  EXPECT_FALSE(conv.isModal());
  conv.move(400, 300);
  conv.openConverter();
  // Opening again puts the window back at 129,136, even after it was moved.
  EXPECT_EQ(conv.pos(), QPoint(129, 136));
  EXPECT_TRUE(conv.windowFlags() & Qt::WindowStaysOnTopHint);
  int shown = 0;
  for (QWidget *w : QApplication::topLevelWidgets())
    shown += w->objectName() == "F_ASCII_VAL" && w->isVisible();
  EXPECT_EQ(shown, 1);
  // Opening also activates the window, though this can arrive late, hence the wait.
  EXPECT_TRUE(waitFor([&] { return conv.isActiveWindow(); }));
}

TEST(ConverterWindow, ClosingHidesAndTheButtonBringsItBackCurrent) {
  F_ASCII_VAL conv;
  conv.receiveByteBoxText("65");
  conv.openConverter();
  conv.move(10, 10);
  EXPECT_TRUE(conv.close());
  EXPECT_FALSE(conv.isVisible());
  conv.receiveByteBoxText("66");
  conv.openConverter();
  EXPECT_TRUE(conv.isVisible());
  EXPECT_EQ(conv.pos(), QPoint(129, 136));
  // Text received while hidden ("66") shows once reopened, as "B".
  EXPECT_EQ(conv.box(0)->text(), "B");
}

} // namespace
