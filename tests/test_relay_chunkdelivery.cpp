// How forwarded chunks reach the windows' thread: in order, in batches while
// traffic keeps coming, and never after something the relay reported later.

#include "chunkdelivery.h"
#include "ptypair.h"
#include "rawread.h"
#include "relay.h"
#include "relayonpty.h"
#include "waitfor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QString kSettings = "9600,N,8,1";

struct Delivered {
  Side side;
  QByteArray bytes;
  qint64 takenAt;
};

class DeliveryTest : public ::testing::Test {
protected:
  void SetUp() override {
    QObject::connect(&delivery, &ChunkDelivery::chunk, &delivery,
                     [this](Side side, const QByteArray &bytes, qint64 takenAt) {
                       got.push_back({side, bytes, takenAt});
                       if (onChunk)
                         onChunk();
                     });
    delivery.setDone([this](qint64 size) { done += size; });
  }

  QByteArray joined() const {
    QByteArray all;
    for (const Delivered &d : got)
      all += d.bytes;
    return all;
  }

  // Pushes from a thread of its own, as the relay does.
  void pushElsewhere(const QList<QByteArray> &chunks) {
    std::thread pusher([&] {
      for (const QByteArray &c : chunks)
        delivery.push(Side::Device, c, 1000 + c.size());
    });
    pusher.join();
  }

  ChunkDelivery delivery;
  std::vector<Delivered> got;
  std::function<void()> onChunk;
  qint64 done = 0;
};

TEST_F(DeliveryTest, AMarkHandsOnExactlyTheChunksPushedBeforeIt) {
  pushElsewhere({"a", "bb"});
  const quint64 mark = delivery.mark();
  pushElsewhere({"ccc"});
  EXPECT_EQ(delivery.deliverUpTo(mark), 2);
  EXPECT_EQ(joined(), "abb");
  EXPECT_EQ(delivery.deliverUpTo(mark), 0);
  EXPECT_EQ(delivery.deliverAll(), 1);
  EXPECT_EQ(joined(), "abbccc");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].takenAt, 1003);
  EXPECT_EQ(done, 6);
}

TEST_F(DeliveryTest, AReceiverThatDeliversAgainKeepsTheOrder) {
  pushElsewhere({"1", "2", "3", "4"});
  onChunk = [this] {
    if (got.size() == 1)
      delivery.deliverAll();
  };
  delivery.deliverAll();
  EXPECT_EQ(joined(), "1234");
}

// The first chunk after a quiet spell is posted at once; the ones that follow
// while the line is busy wait for the interval and come together.
TEST_F(DeliveryTest, AQuietChunkComesAtOnceAndABusyLineInBatches) {
  pushElsewhere({"first"});
  QCoreApplication::processEvents();
  EXPECT_EQ(joined(), "first");
  QElapsedTimer sinceFirst;
  sinceFirst.start();
  pushElsewhere({"x", "y"});
  QCoreApplication::processEvents();
  // Only a machine too busy to get here within half an interval sees them.
  if (sinceFirst.elapsed() < ChunkDelivery::kIntervalMs / 2) {
    EXPECT_EQ(joined(), "first") << "a busy line waits for the interval";
  }
  ASSERT_TRUE(waitFor([&] { return got.size() == 3; }));
  EXPECT_EQ(joined(), "firstxy");
  // A whole interval without chunks ends the busy spell.
  const auto quiet = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] {
    return std::chrono::steady_clock::now() - quiet >
           std::chrono::milliseconds(3 * ChunkDelivery::kIntervalMs);
  }));
  pushElsewhere({"again"});
  QCoreApplication::processEvents();
  EXPECT_EQ(joined(), "firstxyagain");
}

// A fast line must not wait for the interval with more than the relay lets
// be in flight: a pile of chunks goes at once.
TEST_F(DeliveryTest, APileOfChunksGoesWithoutWaitingForTheInterval) {
  pushElsewhere({"first"});
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 1u);
  QElapsedTimer sinceFirst;
  sinceFirst.start();
  const QByteArray half(ChunkDelivery::kPromptBytes / 2, 'x');
  pushElsewhere({"small"});
  QCoreApplication::processEvents();
  if (sinceFirst.elapsed() < ChunkDelivery::kIntervalMs / 2) {
    EXPECT_EQ(got.size(), 1u) << "a little waits for the interval";
  }
  pushElsewhere({half, half});
  QCoreApplication::processEvents();
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(done, 5 + 5 + 2 * half.size());
}

TEST_F(DeliveryTest, DroppedChunksAreNeverHandedOn) {
  pushElsewhere({"gone"});
  delivery.drop();
  pushElsewhere({"kept"});
  QCoreApplication::processEvents();
  delivery.deliverAll();
  EXPECT_EQ(joined(), "kept");
}

// The relay forwards two chunks from the device, then the application closes
// the port; the windows' thread stands still meanwhile. It must see both
// chunks before the close, although the second one waits for its batch.
TEST(RelayDelivery, ReportsComeAfterTheChunksTakenBeforeThem) {
  RelayOnPty rig;
  ASSERT_TRUE(rig.device.isValid());
  rig.open(kSettings, true);
  Relay &relay = rig.relay;
  TestTty &device = rig.device;
  const QTemporaryDir &dir = rig.dir;
  relay.command(&RelayEngine::startPolling);
  relay.sync();
  QStringList seen;
  QObject::connect(&relay, &Relay::chunkRelayed, &relay,
                   [&](Side, const QByteArray &chunk, qint64) { seen << chunk; });
  QObject::connect(&relay, &Relay::applicationOpenClose, &relay,
                   [&](bool opened) { seen << (opened ? "<open>" : "<close>"); });
  auto app = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
  ASSERT_TRUE(app->isValid());
  ASSERT_TRUE(waitFor([&] { return seen.contains("<open>"); }));

  ASSERT_TRUE(device.writeAll("one"));
  ASSERT_EQ(readWithoutEvents(app->fd(), 3), "one");
  ASSERT_TRUE(waitFor([&] { return seen.contains("one"); }));
  ASSERT_TRUE(device.writeAll("two"));
  ASSERT_EQ(readWithoutEvents(app->fd(), 3), "two");
  app.reset();
  ASSERT_TRUE(waitFor([&] { return seen.contains("<close>"); }));
  EXPECT_EQ(seen.join(' ').toStdString(), "<open> one two <close>");
}

} // namespace
