#include "trafficview.h"
#include "waitfor.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <vector>

namespace {

const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kOrange(255, 128, 0);

using Runs = QList<QPair<QString, QColor>>;

TEST(TrafficView, StartsEmptyReadOnlyWithoutUndo) {
  TrafficView view;
  EXPECT_TRUE(view.isReadOnly());
  EXPECT_FALSE(view.isUndoRedoEnabled());
  EXPECT_EQ(view.characterCount(), 0);
  EXPECT_EQ(view.plainText(), QString());
}

TEST(TrafficView, AppendsInColourAndKeepsEarlierColours) {
  TrafficView view;
  view.appendText("AB", kBlack);
  view.appendText("CD", kBlue);
  view.appendText("EF", kBlue);
  EXPECT_EQ(view.plainText(), QString("ABCDEF"));
  view.appendText("G", kOrange); // after a flush: the new colour applies to new text only
  view.appendText("H", kBlack);
  EXPECT_EQ(view.plainText(), QString("ABCDEFGH"));
  EXPECT_EQ(view.colourRuns(),
            (Runs{{"AB", kBlack}, {"CDEF", kBlue}, {"G", kOrange}, {"H", kBlack}}));
}

TEST(TrafficView, PendingTextReachesTheViewByItselfWithTheCaretAtTheEnd) {
  TrafficView view;
  view.show();
  view.appendText("hello\r\nworld", kBlue);
  ASSERT_TRUE(waitFor([&] { return view.document()->characterCount() > 1; }));
  EXPECT_EQ(view.document()->toPlainText(), QString("hello\nworld"));
  const QTextCursor caret = view.textCursor();
  EXPECT_FALSE(caret.hasSelection());
  EXPECT_TRUE(caret.atEnd());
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

TEST(TrafficView, SplitLineEndIsOneBreakAlsoAfterAFlush) {
  TrafficView view;
  view.appendText("A\r", kBlack);
  EXPECT_EQ(view.plainText(), QString("A\n"));
  view.appendText("\nB", kBlue);
  EXPECT_EQ(view.plainText(), QString("A\nB"));
  // The break belongs to the text that brought it.
  EXPECT_EQ(view.colourRuns(), (Runs{{"A\n", kBlack}, {"B", kBlue}}));
}

TEST(TrafficView, ClearDropsPendingTextAndTheCount) {
  TrafficView view;
  view.appendText("shown", kBlack);
  EXPECT_EQ(view.plainText(), QString("shown"));
  view.appendText("pending", kBlue);
  view.clearView();
  EXPECT_EQ(view.characterCount(), 0);
  EXPECT_EQ(view.plainText(), QString());
  view.appendText("x", kBlue);
  // Wait past the flush interval: nothing dropped may come back.
  ASSERT_TRUE(waitFor([&] { return view.document()->characterCount() > 1; }));
  QTest::qWait(100);
  EXPECT_EQ(view.plainText(), QString("x"));
  EXPECT_EQ(view.colourRuns(), (Runs{{"x", kBlue}}));
  EXPECT_EQ(view.characterCount(), 1);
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
  EXPECT_EQ(view.document()->blockCount(), 1);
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
}

TEST(TrafficView, DoubleClickIsSignalled) {
  TrafficView view;
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.appendText("some text", kBlack);
  view.plainText();
  QSignalSpy spy(&view, &TrafficView::doubleClicked);
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(spy.count(), 1);
}

TEST(TrafficView, KeepsEveryChunkUnderHeavyTraffic) {
  TrafficView view;
  view.show();
  const QByteArray line = QByteArray(62, 'x') + "\r\n";
  const int chunks = 16384; // 1 MiB in all
  for (int i = 0; i < chunks; ++i)
    view.appendText(line, (i & 1) ? kBlue : kBlack);
  EXPECT_EQ(view.characterCount(), qint64(chunks) * line.size());
  const QString shown = view.plainText();
  EXPECT_EQ(shown.size(), qsizetype(chunks) * 63);
  EXPECT_EQ(view.document()->blockCount(), chunks + 1);
  const Runs runs = view.colourRuns();
  ASSERT_EQ(runs.size(), chunks);
  EXPECT_EQ(runs.back().second, kBlue);
}

} // namespace
