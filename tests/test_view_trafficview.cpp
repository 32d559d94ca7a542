#include "shownview.h"
#include "trafficview.h"
#include "waitfor.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// What the view holds: characters, colours, line breaks, counts and bounds,
// and what appending and painting cost.

namespace {

const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kOrange(255, 128, 0);

using Runs = QList<QPair<QString, QColor>>;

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
      {"many chunks", std::vector<QByteArray>(24, QByteArray(256 * 1024, 'c') + "\r\n"), 0},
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

// A busy line against a small limit: the view is emptied several times
// between two refreshes. Only what it shows at the refresh is converted.
TEST(TrafficView, TextEmptiedBeforeTheRefreshIsNeverConverted) {
  TrafficView view;
  const QByteArray chunk = QByteArray("A5 ").repeated(10000);
  const qint64 start = view.appendWork();
  for (int i = 0; i < 50; ++i) {
    view.clearView();
    view.appendText(chunk, (i & 1) ? kBlue : kBlack);
  }
  view.appendText("end", kBlack);
  EXPECT_EQ(view.plainText(), QString::fromLatin1(chunk + "end"));
  EXPECT_EQ(view.appendWork() - start, chunk.size() + 3);
  EXPECT_EQ(view.characterCount(), chunk.size() + 3);
  // Far more than is kept, appended in one go, is not held twice meanwhile.
  view.clearView();
  for (qsizetype added = 0; added < 3 * TrafficView::kMaxKeptChars; added += chunk.size())
    view.appendText(chunk, kBlack);
  EXPECT_LE(view.appendWork() - start, 2 * TrafficView::kMaxKeptChars);
  EXPECT_LE(view.plainText().size(), TrafficView::kMaxKeptChars);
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

// Counts the paints one widget receives.
class PaintCount : public QObject {
public:
  explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
  int count = 0;

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    count += event->type() == QEvent::Paint;
    return false;
  }
};

// A busy line refreshes the view many times a second, and each refresh
// repaints the text and the scroll bar that follows it: never the frame
// around them nor the window beneath, which that would cost again and again.
TEST(TrafficView, ARefreshPaintsNothingBeneathTheTextAndItsScrollBar) {
  QWidget window;
  window.resize(500, 300);
  auto *view = new TrafficView(&window);
  view->setGeometry(10, 10, 400, 200);
  PaintCount windowPaints(&window), framePaints(view), textPaints(view->viewport()),
      barPaints(view->verticalScrollBar());
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto refreshed = [&](const QByteArray &text) {
    const int text0 = textPaints.count;
    view->appendText(text, kBlack);
    return waitFor([&] { return textPaints.count > text0; });
  };
  // Whatever showing and activating the window paints is over by then.
  ASSERT_TRUE(refreshed(QByteArray(3000, 'a')));
  windowPaints.count = framePaints.count = 0;
  for (const char c : QByteArray("bcdef"))
    ASSERT_TRUE(refreshed(QByteArray(3000, c))) << c;
  EXPECT_EQ(windowPaints.count, 0);
  EXPECT_EQ(framePaints.count, 0);
  EXPECT_GT(barPaints.count, 0) << "the slider shrank as the text grew";
}

// Following a long text, the slider stays at the bottom at its smallest
// while every refresh moves the range: the bar is not painted again for
// that, only when the slider itself moves.
TEST(TrafficView, TheScrollBarIsPaintedAgainOnlyWhenItsSliderMoves) {
  ShownView shown;
  PaintCount textPaints(shown.view.viewport()), barPaints(shown.view.verticalScrollBar());
  const auto refreshed = [&](const QByteArray &text) {
    const int text0 = textPaints.count;
    shown.view.appendText(text, kBlack);
    return waitFor([&] { return textPaints.count > text0; });
  };
  ASSERT_TRUE(refreshed(QByteArray("5A ").repeated(40000)));
  const int bar0 = barPaints.count;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(refreshed(QByteArray("5A ").repeated(shown.columns())));
  EXPECT_EQ(barPaints.count, bar0);
  // The user goes to the top: the slider moves, and is painted there.
  shown.view.viewport()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_TRUE(waitFor([&] { return barPaints.count > bar0; }));
}

// Rows that are all replaced at every refresh cannot be read before the next
// ones come: the screen then jumps less often. A line that adds a few rows at
// a time, or a view scrolled up by the user, keeps the quick refresh.
TEST(TrafficView, AScreenfulOfNewRowsAtEveryRefreshIsShownLessOften) {
  ShownView shown;
  PaintCount textPaints(shown.view.viewport());
  const auto refreshedWith = [&](const QByteArray &text) {
    const int text0 = textPaints.count;
    shown.view.appendText(text, kBlack);
    const int delay = shown.view.refreshDelay();
    EXPECT_TRUE(waitFor([&] { return textPaints.count > text0; }));
    return delay;
  };
  const QByteArray screenful = QByteArray("5A ").repeated(shown.columns() * shown.visibleRows());
  const QByteArray row = QByteArray("5A ").repeated(shown.columns() / 3);
  // What a refresh showed sets how soon the next one comes.
  const int quick = refreshedWith(row);
  EXPECT_EQ(refreshedWith(screenful), quick) << "after a refresh that added a row";
  EXPECT_GT(refreshedWith(screenful), quick) << "after a refresh of nothing but new rows";
  EXPECT_GT(refreshedWith(row), quick);
  EXPECT_EQ(refreshedWith(row), quick);
  // Scrolled up, the user reads what stays put: new text only moves the bar.
  refreshedWith(screenful);
  shown.view.viewport()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_TRUE(waitFor([&] { return shown.view.verticalScrollBar()->value() == 0; }));
  const int bar0 = shown.view.verticalScrollBar()->maximum();
  shown.view.appendText(screenful, kBlack);
  EXPECT_TRUE(waitFor([&] { return shown.view.verticalScrollBar()->maximum() > bar0; }));
  shown.view.appendText(screenful, kBlack);
  EXPECT_EQ(shown.view.refreshDelay(), quick);
}

} // namespace
