/*
 * Each test builds a ShownView around a TrafficView, appends coloured text with appendText and
 * then checks the result through the scroll bar, the selection, grabbed viewport pixels or the
 * clipboard. The screen catches up with appended text after a delay, so checks that depend on it
 * go through waitFor, which polls until its condition holds. Mouse drags, copying with keys and
 * screen positions come from ShownView's cell, drag and copyWithKeys helpers. For the context
 * menu, withContextMenu reaches the menu from inside its own event loop, and action finds an entry
 * by its visible label.
 */
#include "shownview.h"
#include "trafficview.h"
#include "waitfor.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The traffic view on the screen: following the end, wrapping, colours,
// and what the mouse and the keyboard do.

namespace {

const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

TEST(TrafficView, FollowsTheEndUnlessScrolledUp) {
  ShownView shown;
  TrafficView &view = shown.view;
  QScrollBar *bar = view.verticalScrollBar();
  const auto appendLines = [&view](int count) {
    for (int i = 0; i < count; ++i)
      view.appendText("line\r\n", kBlue);
  };
  appendLines(100);
  // The screen catches up by itself, showing the last row, nothing selected.
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  // The 100 breaks leave 101 rows, the last one empty, and the maximum counts the rows that do not
  // fit: with 20 visible rows it is 81.
  EXPECT_EQ(bar->maximum(), 101 - shown.visibleRows());
  EXPECT_EQ(view.selectedText(), QString());

  // Scrolled up, the view stays where the user left it.
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
  const int oldMaximum = bar->maximum();
  // Each appended line adds one row, so the maximum grows by exactly 10 while the value stays at
  // the top.
  appendLines(10);
  ASSERT_TRUE(waitFor([&] { return bar->maximum() == oldMaximum + 10; }));
  EXPECT_EQ(bar->value(), 0);

  // Back at the end, it follows again; scrollToEnd() also drops a selection.
  view.selectAll();
  view.scrollToEnd();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(view.selectedText(), QString());
  appendLines(10);
  ASSERT_TRUE(waitFor([&] { return bar->maximum() == oldMaximum + 20; }));
  EXPECT_EQ(bar->value(), bar->maximum());
  // One page up is enough to leave the end; Ctrl+End returns to it.
  QTest::keyClick(&view, Qt::Key_PageUp);
  EXPECT_LT(bar->value(), bar->maximum());
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(TrafficView, WrapsLongLinesAtTheWidthAndRewrapsOnResize) {
  ShownView shown(QSize(400, 300));
  TrafficView &view = shown.view;
  QByteArray digits;
  for (int i = 0; i < 300; ++i)
    digits += char('0' + i % 10);
  view.appendText(digits + "\r\nend", kBlack);
  for (const int width : {400, 250}) {
    view.resize(width, 300);
    ASSERT_TRUE(waitFor([&] { return view.width() == width; }));
    view.scrollToEnd();
    const int columns = shown.columns();
    // Under 150 columns the 300 digits fill at least three rows, so row 1 is always a whole row.
    ASSERT_LT(columns, 150);
    // The digit line's row count, rounded up: with 70 columns it is 5 rows, the last holding 20
    // digits.
    const int rows = (300 + columns - 1) / columns;
    // A whole row is one screen width of the line, without a break.
    shown.drag(shown.cell(1, 0), shown.cell(1, columns));
    EXPECT_EQ(shown.copyWithKeys(), QString::fromLatin1(digits.mid(columns, columns)));
    // The line's last row, then the next line.
    shown.drag(shown.cell(rows - 1, 0), shown.cell(rows, 3));
    EXPECT_EQ(view.selectedText(),
              QString::fromLatin1(digits.mid((rows - 1) * columns)) + QString("\nend"));
  }
}

TEST(TrafficView, PaintsTheGivenColoursOnWhite) {
  ShownView shown;
  TrafficView &view = shown.view;
  view.appendText(QByteArray(20, 'M'), kRed);
  view.appendText("\r\n" + QByteArray(20, 'M'), kBlack);
  view.scrollToEnd();
  const QImage image = view.viewport()->grab().toImage();
  // Counts matching pixels within one text row, scanning only the left half of the image, where
  // the 20 characters lie.
  const auto count = [&image](int row, int rowHeight, const std::function<bool(QColor)> &is) {
    int n = 0;
    for (int y = row * rowHeight; y < (row + 1) * rowHeight; ++y)
      for (int x = 0; x < image.width() / 2; ++x)
        n += is(image.pixelColor(x, y));
    return n;
  };
  const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  const auto dark = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
  // Converts the row height to image pixels, since the grab can be larger than the viewport: a
  // 600-pixel image of a 300-pixel viewport turns 15 into 30.
  const int rowHeight = image.height() * shown.rowHeight() / view.viewport()->height();
  EXPECT_GT(count(0, rowHeight, red), 0);
  EXPECT_EQ(count(0, rowHeight, dark), 0);
  EXPECT_GT(count(1, rowHeight, dark), 0);
  EXPECT_EQ(count(1, rowHeight, red), 0);
  // The bottom right corner lies past all text, so it shows the background.
  EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
  // A selection shows in the highlight colour, a selected break as one cell.
  const QColor highlight = view.palette().color(QPalette::Highlight);
  view.selectAll();
  const QImage selected = view.viewport()->grab().toImage();
  // Column 20 of row 0 is the cell right after the 20 red characters, that is the selected break,
  // sampled at its middle; row 1 column 21 lies past the end of the second line.
  const QPoint breakCell = shown.cell(0, 20) + QPoint(int(shown.cellWidth() / 2), 0);
  EXPECT_EQ(selected.pixelColor(breakCell), highlight);
  EXPECT_EQ(selected.pixelColor(shown.cell(1, 21)), QColor(Qt::white));
}

TEST(TrafficView, DoubleClickIsSignalledAndSelectsNothing) {
  ShownView shown;
  TrafficView &view = shown.view;
  view.appendText("some text", kBlack);
  QSignalSpy spy(&view, &TrafficView::doubleClicked);
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, shown.cell(0, 2));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(view.selectedText(), QString());
  EXPECT_EQ(view.plainText(), QString("some text")); // emptying is the window's business
}

TEST(TrafficView, MouseSelectsAndCtrlCCopies) {
  struct Case {
    const char *what;
    QPoint from; // row, column
    QPoint to;
    QString copied;
  };
  // Each position is stored as (row, column) in a QPoint's x and y, and is read back in that order
  // when dragging.
  const std::vector<Case> cases = {
      {"across the break", {0, 6}, {1, 6}, "line\nsecond"},
      {"backwards", {1, 6}, {0, 6}, "line\nsecond"},
      {"within a line", {1, 0}, {1, 6}, "second"},
      {"the break alone", {0, 30}, {1, 0}, "\n"},
      {"past the last row", {2, 0}, {9, 0}, "third"},
      {"nothing", {1, 3}, {1, 3}, "untouched"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShownView shown;
    shown.view.appendText("first line\r\nsecond line\r\nthird", kBlue);
    shown.view.scrollToEnd();
    shown.drag(shown.cell(c.from.x(), c.from.y()), shown.cell(c.to.x(), c.to.y()));
    EXPECT_EQ(QApplication::focusWidget(), &shown.view); // the press gave it the focus
    EXPECT_EQ(shown.copyWithKeys(), c.copied);
  }
}

TEST(TrafficView, SelectionOutlivesAppendsButNotTheText) {
  ShownView shown;
  TrafficView &view = shown.view;
  view.appendText("0123456789", kBlack);
  view.scrollToEnd();
  shown.drag(shown.cell(0, 2), shown.cell(0, 5));
  // Fifty more lines scroll the view, but the selected "234" stays the same.
  for (int i = 0; i < 50; ++i)
    view.appendText("more\n", kBlue);
  ASSERT_TRUE(waitFor([&] { return view.verticalScrollBar()->maximum() > 0; }));
  EXPECT_EQ(view.selectedText(), QString("234"));
  EXPECT_EQ(shown.copyWithKeys(), QString("234"));
  // Text dropped past the bound takes the part of the selection it held.
  view.appendText(QByteArray(TrafficView::kMaxKeptChars, 'y'), kBlue);
  EXPECT_EQ(view.selectedText(), QString());
}

// Opens the context menu at `pos`, lets `use` act on it and closes it.
void withContextMenu(TrafficView &view, QPoint pos, const std::function<void(QMenu *)> &use) {
  bool used = false;
  QTimer poll; // the menu runs its own event loop: look for it from inside
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The timer fires inside the menu's own event loop, so the open menu is the active popup.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
      return;
    poll.stop();
    use(menu);
    used = true;
    // Closing the menu ends its loop, which lets sendEvent return.
    menu->close();
  });
  poll.start(5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
  QCoreApplication::sendEvent(view.viewport(), &event);
  // If no menu appeared before sendEvent returned, used is still false.
  EXPECT_TRUE(used);
}

// Menu labels can carry '&' mnemonic markers, so these are removed before comparing; returns
// nullptr if no label matches.
QAction *action(QMenu *menu, const QString &text) {
  for (QAction *a : menu->actions())
    if (a->text().remove(QLatin1Char('&')) == text)
      return a;
  return nullptr;
}

TEST(TrafficView, ContextMenuCopiesAndSelectsAll) {
  ShownView shown;
  TrafficView &view = shown.view;
  view.appendText("abc def\r\nghi", kBlack);
  view.scrollToEnd();
  withContextMenu(view, shown.cell(0, 1), [](QMenu *menu) {
    ASSERT_TRUE(action(menu, "Copy"));
    EXPECT_FALSE(action(menu, "Copy")->isEnabled()); // nothing selected yet
  });
  shown.drag(shown.cell(0, 4), shown.cell(0, 7));
  // A known clipboard value ensures that "def" can only have come from the Copy action.
  QApplication::clipboard()->setText(QStringLiteral("untouched"));
  withContextMenu(view, shown.cell(0, 5), [](QMenu *menu) {
    ASSERT_TRUE(action(menu, "Copy"));
    EXPECT_TRUE(action(menu, "Copy")->isEnabled());
    action(menu, "Copy")->trigger();
  });
  EXPECT_EQ(QApplication::clipboard()->text(), QString("def"));
  withContextMenu(view, shown.cell(0, 5), [](QMenu *menu) {
    ASSERT_TRUE(action(menu, "Select All"));
    action(menu, "Select All")->trigger();
  });
  EXPECT_EQ(view.selectedText(), QString("abc def\nghi"));
}

} // namespace
