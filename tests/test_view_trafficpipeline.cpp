// The traffic pipeline on its own, as a start without windows uses it: no
// view, only the display texts it hands on and the capture file it writes.

#include "displaysplit.h"
#include "trafficpipeline.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QDateTime kStart(QDate(2024, 3, 5), QTime(14, 7, 9));
const QDateTime kEnd(QDate(2024, 3, 5), QTime(14, 8, 0));
const QByteArray kRule = QByteArray(48, '-') + "\r\n";

class PipelineTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    pipeline.setDirectory(dir.path() + "/");
  }

  QByteArray file(const QString &name) const {
    QFile f(dir.path() + "/" + name + ".TXT");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  QList<std::pair<int, QByteArray>> shown() const {
    QList<std::pair<int, QByteArray>> all;
    for (const QList<QVariant> &args : spy)
      all.append({args[0].toInt(), args[1].value<DisplayText>().text()});
    return all;
  }

  QTemporaryDir dir;
  TrafficPipeline pipeline;
  QSignalSpy spy{&pipeline, &TrafficPipeline::displayed};
};

TEST_F(PipelineTest, EveryChunkIsTranslatedHandedOnAndCapturedInOrder) {
  pipeline.table().setEntry('\r', "[CR]");
  pipeline.setCaptureName("Session");
  ASSERT_TRUE(pipeline.startCapture("19200,E,7,1", kStart));
  EXPECT_TRUE(pipeline.captureOn());
  pipeline.show(1, "ATZ\r");
  pipeline.show(0, "OK\r");
  pipeline.show(5, "x");
  EXPECT_EQ(shown(), (QList<std::pair<int, QByteArray>>{{1, "ATZ[CR]"}, {0, "OK[CR]"}, {5, "x"}}));
  pipeline.closeCapture(kEnd);
  pipeline.setCaptureOn(false);
  pipeline.show(0, "after");
  EXPECT_EQ(file("Session"), "CONFIG: 19200,E,7,1\r\n  DATE: 05/03/2024  TIME: 14:07:09\r\n" +
                                 kRule + "TX:ATZ[CR]\r\nRX:OK[CR]\r\nTX:x\r\n" +
                                 "[END CAPTURE] DATE: 05/03/2024  TIME: 14:08:00\r\n" + kRule);
}

TEST_F(PipelineTest, NamesThatCannotBeUsedStartNothing) {
  for (const QString name : {"", "   ", "../Outside", "sub/Name"}) {
    pipeline.setCaptureName(name);
    EXPECT_FALSE(pipeline.startCapture("9600,N,8,1", kStart)) << name.toStdString();
    EXPECT_FALSE(pipeline.captureOn());
  }
  EXPECT_TRUE(dir.isValid());
}

TEST_F(PipelineTest, ThePlainFormFollowsTheNameInForce) {
  pipeline.setCaptureName("Log");
  ASSERT_TRUE(pipeline.startCapture("9600,N,8,1", kStart));
  pipeline.setCaptureName("Log[plain]");
  pipeline.commitCapture();
  pipeline.show(1, "aTX:b");
  pipeline.show(0, "c");
  pipeline.closeCapture(kEnd);
  EXPECT_EQ(file("Log[plain]"), "abc[END CAPTURE] DATE: 05/03/2024  TIME: 14:08:00\r\n" + kRule);
}

TEST_F(PipelineTest, StampsGoInFrontOfTheFirstChunkAfterASideChange) {
  pipeline.setStampOn(true);
  pipeline.show(0, "a");
  pipeline.show(1, "b");
  pipeline.show(1, "c");
  pipeline.setStampOn(false);
  pipeline.show(0, "d");
  const auto texts = shown();
  ASSERT_EQ(texts.size(), 4);
  EXPECT_EQ(texts[0].second, "a");
  EXPECT_TRUE(texts[1].second.startsWith('[') && texts[1].second.endsWith("]b"))
      << texts[1].second.toStdString();
  EXPECT_EQ(texts[2].second, "c");
  EXPECT_EQ(texts[3].second, "d");
  EXPECT_EQ(pipeline.stamp().lastNoEcr, 1);
}

// Chunks reach the pipeline in batches, some time after the relay took them:
// a stamp tells the time between the takes, not between the showings.
TEST_F(PipelineTest, StampsCountFromWhenTheRelayTookTheChunks) {
  pipeline.setStampOn(true);
  const qint64 t0 = 10 * 3600 * 1000000LL;
  pipeline.show(0, "a", t0);
  pipeline.show(0, "b", t0 + 250000);
  pipeline.show(1, "c", t0 + 1750000);
  pipeline.show(0, "d", t0 + 1750012);
  const auto texts = shown();
  ASSERT_EQ(texts.size(), 4);
  EXPECT_EQ(texts[1].second, "b");
  EXPECT_EQ(texts[2].second, "[1.5]c");
  EXPECT_EQ(texts[3].second, "[.000012]d");
}

TEST_F(PipelineTest, AChunkOfHugeEntriesIsHandedOnAndCapturedInParts) {
  const QByteArray big(DisplaySplit::kMaxDisplayText / 2 + 1, 'x');
  pipeline.table().setEntry('B', big);
  pipeline.setCaptureName("Big[PLAIN]");
  ASSERT_TRUE(pipeline.startCapture("9600,N,8,1", kStart));
  pipeline.show(0, "BBB");
  ASSERT_EQ(spy.size(), 3);
  for (const auto &text : shown())
    EXPECT_EQ(text.second, big);
  pipeline.closeCapture(kEnd);
  EXPECT_TRUE(file("Big[PLAIN]") ==
              big + big + big + "[END CAPTURE] DATE: 05/03/2024  TIME: 14:08:00\r\n" + kRule);
}

// Nobody may read what a busy line brings before the view is emptied again:
// the text is made when read, from the table as it was when the bytes came.
TEST_F(PipelineTest, ATextIsMadeWhenReadWithTheTableOfItsTime) {
  pipeline.table().setEntry('\r', "[CR]");
  pipeline.show(0, "a\r");
  pipeline.table().setEntry('\r', "<EOL>");
  pipeline.show(1, "\r");
  ASSERT_EQ(spy.size(), 2);
  const auto first = spy.at(0).at(1).value<DisplayText>();
  const auto second = spy.at(1).at(1).value<DisplayText>();
  EXPECT_FALSE(first.made());
  EXPECT_EQ(first.size(), 5);
  EXPECT_EQ(first.text(), "a[CR]");
  EXPECT_EQ(second.size(), 5);
  EXPECT_EQ(second.text(), "<EOL>");
  // A capture needs every text: it is made once, and the view gets that one.
  pipeline.setCaptureName("Made");
  ASSERT_TRUE(pipeline.startCapture("9600,N,8,1", kStart));
  pipeline.show(0, "b");
  ASSERT_EQ(spy.size(), 3);
  EXPECT_TRUE(spy.at(2).at(1).value<DisplayText>().made());
}

TEST_F(PipelineTest, TheLimitIsKeptForTheView) {
  EXPECT_EQ(pipeline.limit(), 25000);
  pipeline.setLimit(100.5);
  EXPECT_EQ(pipeline.limit(), 100.5);
}

} // namespace
