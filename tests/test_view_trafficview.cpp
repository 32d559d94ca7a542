#include "trafficview.h"
#include "waitfor.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kOrange(255, 128, 0);
const QColor kRed(255, 0, 0);

using Runs = QList<QPair<QString, QColor>>;

// A view on screen with the focus, as the user meets it.
struct ShownView {
  explicit ShownView(QSize size = QSize(400, 200)) {
    view.resize(size);
    view.show();
    QApplication::setActiveWindow(&view);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
  }
  ~ShownView() { QApplication::clipboard()->clear(); }

  qreal cellWidth() const { return QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0')); }
  int rowHeight() const { return int(std::ceil(QFontMetricsF(view.font()).lineSpacing())); }
  int columns() const { return int(view.viewport()->width() / cellWidth()); }
  int visibleRows() const { return view.viewport()->height() / rowHeight(); }
  // The left edge of a cell, a little inside it, in the middle of its row.
  QPoint cell(int row, int column) const {
    return QPoint(int(std::lround(column * cellWidth())) + 1, row * rowHeight() + rowHeight() / 2);
  }
  void drag(QPoint from, QPoint to) {
    QWidget *port = view.viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, (from + to) / 2);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
  }
  // Ctrl+C where the keyboard goes; returns what the clipboard then holds.
  QString copyWithKeys() {
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
  }

  TrafficView view;
};

// What the view should show for text made of CR, LF and printable ASCII.
QString shownFor(const QByteArray &bytes) {
  QString shown;
  bool lastWasCr = false;
  for (const char c : bytes) {
    if (!(c == '\n' && lastWasCr))
      shown += (c == '\r' || c == '\n') ? QChar('\n') : QChar(QLatin1Char(c));
    lastWasCr = c == '\r';
  }
  return shown;
}

QString joined(const Runs &runs) {
  QString text;
  for (const auto &run : runs)
    text += run.first;
  return text;
}

TEST(TrafficView, StartsEmptyInAFixedPitchFont) {
  TrafficView view;
  EXPECT_EQ(view.characterCount(), 0);
  EXPECT_EQ(view.plainText(), QString());
  EXPECT_EQ(view.selectedText(), QString());
  EXPECT_TRUE(view.colourRuns().isEmpty());
  EXPECT_EQ(view.font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));
  const QFontMetricsF metrics(view.font());
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
            metrics.horizontalAdvance(QLatin1Char('W')));
}

TEST(TrafficView, TypingPastingAndCuttingChangeNothing) {
  ShownView shown;
  TrafficView &view = shown.view;
  view.appendText("kept\r\nas is", kBlue);
  view.selectAll();
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  const std::vector<std::function<void()>> inputs = {
      [&] { QTest::keyClicks(&view, "typed"); },
      [&] { QTest::keyClick(&view, Qt::Key_Backspace); },
      [&] { QTest::keyClick(&view, Qt::Key_Delete); },
      [&] { QTest::keyClick(&view, Qt::Key_Return); },
      [&] { QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier); },
      [&] { QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier); },
  };
  for (const auto &input : inputs) {
    input();
    EXPECT_EQ(view.plainText(), QString("kept\nas is"));
    EXPECT_EQ(view.colourRuns(), (Runs{{"kept\nas is", kBlue}}));
    EXPECT_EQ(view.characterCount(), 11);
  }
}

TEST(TrafficView, AppendsInColourAndKeepsEarlierColours) {
  TrafficView view;
  view.appendText("AB", kBlack);
  view.appendText("CD", kBlue);
  view.appendText("EF", kBlue);
  EXPECT_EQ(view.plainText(), QString("ABCDEF"));
  view.appendText("G", kOrange); // the new colour applies to new text only
  view.appendText("H", kBlack);
  EXPECT_EQ(view.plainText(), QString("ABCDEFGH"));
  EXPECT_EQ(view.colourRuns(),
            (Runs{{"AB", kBlack}, {"CDEF", kBlue}, {"G", kOrange}, {"H", kBlack}}));
}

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
  EXPECT_EQ(bar->maximum(), 101 - shown.visibleRows());
  EXPECT_EQ(view.selectedText(), QString());

  // Scrolled up, the view stays where the user left it.
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
  const int oldMaximum = bar->maximum();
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
  QTest::keyClick(&view, Qt::Key_PageUp);
  EXPECT_LT(bar->value(), bar->maximum());
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(TrafficView, EachLineEndShowsAsOneBreakEvenWhenSplit) {
  struct Case {
    std::vector<QByteArray> appends;
    QString shown;
  };
  const std::vector<Case> cases = {
      {{"A\r\nB"}, "A\nB"},         {{"A\rB"}, "A\nB"},         {{"A\nB"}, "A\nB"},
      {{"A\n\rB"}, "A\n\nB"},       {{"A\r\r\nB"}, "A\n\nB"},   {{"A\r", "\nB"}, "A\nB"},
      {{"A\r", "", "\nB"}, "A\nB"}, {{"A\r", "\rB"}, "A\n\nB"}, {{"A\n", "\nB"}, "A\n\nB"},
      {{"\r\n\r\n"}, "\n\n"},
  };
  for (const Case &c : cases) {
    TrafficView view;
    // Alternate colours so that merging runs does not hide the split.
    bool blue = false;
    for (const QByteArray &a : c.appends) {
      view.appendText(a, blue ? kBlue : kBlack);
      blue = !blue;
    }
    EXPECT_EQ(view.plainText(), c.shown) << c.appends.front().toHex().constData();
  }
}

TEST(TrafficView, SplitLineEndIsOneBreakInTheColourOfItsFirstHalf) {
  TrafficView view;
  view.appendText("A\r", kBlack);
  EXPECT_EQ(view.plainText(), QString("A\n"));
  view.appendText("\nB", kBlue);
  EXPECT_EQ(view.plainText(), QString("A\nB"));
  // The break belongs to the text that brought it.
  EXPECT_EQ(view.colourRuns(), (Runs{{"A\n", kBlack}, {"B", kBlue}}));
}

TEST(TrafficView, ClearDropsTheTextTheSelectionAndTheCount) {
  ShownView shown;
  TrafficView &view = shown.view;
  view.appendText("shown", kBlack);
  view.appendText("more", kBlue);
  view.selectAll();
  view.clearView();
  EXPECT_EQ(view.characterCount(), 0);
  EXPECT_EQ(view.plainText(), QString());
  EXPECT_EQ(view.selectedText(), QString());
  view.appendText("x", kBlue);
  // Let the screen catch up: nothing dropped may come back.
  ASSERT_TRUE(waitFor([&] { return view.lastPaintedCharacters() == 1; }));
  EXPECT_EQ(view.plainText(), QString("x"));
  EXPECT_EQ(view.colourRuns(), (Runs{{"x", kBlue}}));
  EXPECT_EQ(view.characterCount(), 1);
  EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}

TEST(TrafficView, ClearForgetsAHalfLineEnd) {
  TrafficView view;
  view.appendText("A\r", kBlack);
  view.clearView();
  view.appendText("\nB", kBlack);
  EXPECT_EQ(view.plainText(), QString("\nB"));
}

TEST(TrafficView, ControlBytesShowAsPicturesAndHighBytesThroughTheCodePage) {
  TrafficView view;
  view.appendText(QByteArray("\x00\x01\x09\x0b\x0c\x1b\x1f\x7f", 8), kBlack);
  view.appendText("\x80\x81\xa0\xe9\xff", kBlack);
  const QString expected = QString(QChar(0x2400)) + QChar(0x2401) + QChar(0x2409) + QChar(0x240B) +
                           QChar(0x240C) + QChar(0x241B) + QChar(0x241F) + QChar(0x2421) +
                           QChar(0x20AC) + QChar(0x0081) + QChar(0x00A0) + QChar(0x00E9) +
                           QChar(0x00FF);
  EXPECT_EQ(view.plainText(), expected);
}

TEST(TrafficView, CharacterCountCountsDisplayTextBytes) {
  TrafficView view;
  view.appendText("A\r\n", kBlack); // shown as two characters, counted as three bytes
  view.appendText("\xe9[CR]", kBlue);
  EXPECT_EQ(view.characterCount(), 8);
  view.plainText();
  EXPECT_EQ(view.characterCount(), 8);
  view.clearView();
  EXPECT_EQ(view.characterCount(), 0);
  EXPECT_EQ(view.totalAppended(), 8);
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

TEST(TrafficView, KeepsEveryChunkUnderHeavyTraffic) {
  TrafficView view;
  view.show();
  const QByteArray line = QByteArray(62, 'x') + "\r\n";
  const int chunks = 16384; // 1 MiB in all
  for (int i = 0; i < chunks; ++i)
    view.appendText(line, (i & 1) ? kBlue : kBlack);
  EXPECT_EQ(view.characterCount(), qint64(chunks) * line.size());
  const QString text = view.plainText();
  EXPECT_EQ(text.size(), qsizetype(chunks) * 63);
  EXPECT_EQ(text.count(QLatin1Char('\n')), chunks);
  const Runs runs = view.colourRuns();
  ASSERT_EQ(runs.size(), chunks);
  EXPECT_EQ(runs.back().second, kBlue);
}

TEST(TrafficView, MouseSelectsAndCtrlCCopies) {
  struct Case {
    const char *what;
    QPoint from; // row, column
    QPoint to;
    QString copied;
  };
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
  for (int i = 0; i < 50; ++i)
    view.appendText("more\n", kBlue);
  ASSERT_TRUE(waitFor([&] { return view.verticalScrollBar()->maximum() > 0; }));
  EXPECT_EQ(view.selectedText(), QString("234"));
  EXPECT_EQ(shown.copyWithKeys(), QString("234"));
  // Text dropped past the bound takes the part of the selection it held.
  view.appendText(QByteArray(TrafficView::kMaxKeptChars, 'y'), kBlue);
  EXPECT_EQ(view.selectedText(), QString());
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
    ASSERT_LT(columns, 150);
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

TEST(TrafficView, KeepsOnlyTheTailOfWhatPassesTheBound) {
  const qsizetype bound = TrafficView::kMaxKeptChars;
  const qsizetype tail = TrafficView::kKeptAfterTrim;
  // One text alone past the bound leaves the screen text of its last `tail`
  // bytes. Here the byte before those is a CR and they start with its LF:
  // the pair is one break, which went with the CR.
  QByteArray huge(bound + 1000, 'h');
  huge[huge.size() - tail - 1] = '\r';
  huge[huge.size() - tail] = '\n';
  huge[huge.size() - tail + 1] = 'i';
  struct Case {
    const char *what;
    std::vector<QByteArray> appends;
    qsizetype keptSize; // 0: anything from `tail` to the bound
  };
  const std::vector<Case> cases = {
      {"one huge text", {"before\r\n", huge}, tail - 1},
      {"many chunks", std::vector<QByteArray>(40, QByteArray(256 * 1024, 'c') + "\r\n"), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TrafficView view;
    QByteArray all;
    QColor last;
    for (const QByteArray &a : c.appends) {
      last = last == kBlue ? kBlack : kBlue;
      view.appendText(a, last);
      all += a;
      ASSERT_LE(view.plainText().size(), bound);
    }
    const QString kept = view.plainText();
    if (c.keptSize > 0) {
      EXPECT_EQ(kept.size(), c.keptSize);
    }
    EXPECT_GE(kept.size(), tail - 1);
    EXPECT_TRUE(shownFor(all).endsWith(kept));
    EXPECT_EQ(joined(view.colourRuns()), kept);
    EXPECT_EQ(view.colourRuns().back().second, last);
    // The caller's limit counts everything appended, kept or not.
    EXPECT_EQ(view.characterCount(), all.size());
  }
}

TEST(TrafficView, AppendCostsWhatItAddsWhateverTheViewHolds) {
  const QByteArray chunk = QByteArray("A5 ").repeated(200);
  const std::vector<QByteArray> held = {
      {}, QByteArray("5A ").repeated(700 * 1024), QByteArray("line\r\n").repeated(100000)};
  for (const QByteArray &before : held) {
    TrafficView view;
    view.appendText(before, kBlack);
    const qint64 start = view.appendWork();
    view.appendText(chunk, kBlue);
    EXPECT_EQ(view.appendWork() - start, chunk.size()) << before.size();
  }
  // Dropping old text touches what is kept, but only once per quarter of the
  // bound: over a long run the work stays a small multiple of the input.
  TrafficView view;
  qint64 appended = 0;
  for (int i = 0; appended < 3 * TrafficView::kMaxKeptChars; ++i) {
    view.appendText(chunk, (i & 1) ? kBlue : kBlack);
    appended += chunk.size();
  }
  EXPECT_LE(view.appendWork(), 5 * appended);
}

TEST(TrafficView, PaintingCostsWhatIsVisibleWhateverTheViewHolds) {
  const std::vector<QByteArray> held = {QByteArray("5A ").repeated(700 * 1024),
                                        QByteArray("line\r\n").repeated(100000)};
  for (const QByteArray &text : held) {
    ShownView shown;
    shown.view.appendText(text, kBlack);
    shown.view.scrollToEnd();
    shown.view.viewport()->repaint();
    EXPECT_GT(shown.view.lastPaintedCharacters(), 0);
    EXPECT_LE(shown.view.lastPaintedCharacters(), shown.columns() * (shown.visibleRows() + 1));
  }
}

TEST(TrafficView, PaintsTheGivenColoursOnWhite) {
  ShownView shown;
  TrafficView &view = shown.view;
  view.appendText(QByteArray(20, 'M'), kRed);
  view.appendText("\r\n" + QByteArray(20, 'M'), kBlack);
  view.scrollToEnd();
  const QImage image = view.viewport()->grab().toImage();
  const auto count = [&image](int row, int rowHeight, const std::function<bool(QColor)> &is) {
    int n = 0;
    for (int y = row * rowHeight; y < (row + 1) * rowHeight; ++y)
      for (int x = 0; x < image.width() / 2; ++x)
        n += is(image.pixelColor(x, y));
    return n;
  };
  const auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  const auto dark = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
  const int rowHeight = image.height() * shown.rowHeight() / view.viewport()->height();
  EXPECT_GT(count(0, rowHeight, red), 0);
  EXPECT_EQ(count(0, rowHeight, dark), 0);
  EXPECT_GT(count(1, rowHeight, dark), 0);
  EXPECT_EQ(count(1, rowHeight, red), 0);
  EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white));
  // A selection shows in the highlight colour, a selected break as one cell.
  const QColor highlight = view.palette().color(QPalette::Highlight);
  view.selectAll();
  const QImage selected = view.viewport()->grab().toImage();
  const QPoint breakCell = shown.cell(0, 20) + QPoint(int(shown.cellWidth() / 2), 0);
  EXPECT_EQ(selected.pixelColor(breakCell), highlight);
  EXPECT_EQ(selected.pixelColor(shown.cell(1, 21)), QColor(Qt::white));
}

} // namespace
