// Playing the device's part of a recording: the script's matching and gaps,
// then a real relay whose only open side is the virtual port, with an
// application on a real pseudo-terminal.

#include "comm.h"
#include "ptypair.h"
#include "randombytes.h"
#include "relay.h"
#include "relayengine.h"
#include "replaydevice.h"
#include "replayscript.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000;
constexpr qint64 kMs = 1000;

RecordEntry app(qint64 t, const QByteArray &bytes) {
  return RecordEntry::data(kT0 + t, Side::Virtual, bytes);
}
RecordEntry dev(qint64 t, const QByteArray &bytes) {
  return RecordEntry::data(kT0 + t, Side::Device, bytes);
}
RecordEntry header() {
  RecordEntry e;
  e.type = RecordEntry::Type::Header;
  e.time = kT0;
  return e;
}

// open, 19200 by the application, PING, PONG 50 ms later, close.
QList<RecordEntry> pingPong() {
  return {header(),
          RecordEntry::fromEvent(RelayEvent::open(kT0 + 10 * kMs)),
          RecordEntry::fromEvent(RelayEvent::settings(
              kT0 + 11 * kMs, 19200, 8, RelayEvent::Parity::None, 1, RelayEvent::By::Application)),
          app(100 * kMs, "PING"),
          dev(150 * kMs, "PONG"),
          RecordEntry::fromEvent(RelayEvent::close(kT0 + 200 * kMs))};
}

using Reply = ReplayScript::Reply;

struct FeedCase {
  const char *name;
  QList<RecordEntry> records;
  QList<QByteArray> feeds;
  QList<Reply> replies; // all the feeds' replies together
  QList<QPair<QByteArray, QByteArray>> mismatches;
  bool finished;
};

TEST(ReplayScript, TheApplicationsBytesAreMatchedWhateverTheirChunks) {
  const QList<RecordEntry> twice = {app(0, "PING"), dev(10 * kMs, "PONG"), app(20 * kMs, "PING"),
                                    dev(25 * kMs, "PONG2")};
  const FeedCase cases[] = {
      {"whole", pingPong(), {"PING"}, {{50 * kMs, "PONG"}}, {}, true},
      {"byte by byte", pingPong(), {"P", "I", "N", "G"}, {{50 * kMs, "PONG"}}, {}, true},
      {"recorded in two chunks",
       {app(0, "PI"), app(5 * kMs, "NG"), dev(9 * kMs, "PONG")},
       {"PING"},
       {{4 * kMs, "PONG"}},
       {},
       true},
      {"two steps in one chunk",
       twice,
       {"PINGPING"},
       {{10 * kMs, "PONG"}, {5 * kMs, "PONG2"}},
       {},
       true},
      {"replies in several chunks",
       {app(0, "Q"), dev(1 * kMs, "A1"), dev(3 * kMs, "A2")},
       {"Q"},
       {{1 * kMs, "A1"}, {2 * kMs, "A2"}},
       {},
       true},
      {"events play no part",
       {app(0, "Q"), RecordEntry::fromEvent(RelayEvent::breakSignal(kT0 + 1, true)),
        dev(2 * kMs, "A")},
       {"Q"},
       {{2 * kMs, "A"}},
       {},
       true},
      {"a wrong byte", pingPong(), {"PINX"}, {}, {{"PINX", "PING"}}, false},
      {"a wrong byte in a later chunk", pingPong(), {"PI", "NX"}, {}, {{"PINX", "PING"}}, false},
      {"then the right bytes",
       pingPong(),
       {"PINX", "PING"},
       {{50 * kMs, "PONG"}},
       {{"PINX", "PING"}},
       true},
      {"the wrong byte starts the next attempt",
       pingPong(),
       {"PIPING"},
       {{50 * kMs, "PONG"}},
       {{"PIPING", "PING"}},
       true},
      {"past the end", pingPong(), {"PING", "more"}, {{50 * kMs, "PONG"}}, {{"more", ""}}, true},
  };
  for (const FeedCase &c : cases) {
    ReplayScript script(c.records, 1.0);
    EXPECT_TRUE(script.opening().isEmpty()) << c.name;
    QList<Reply> replies;
    QList<QPair<QByteArray, QByteArray>> mismatches;
    for (const QByteArray &feed : c.feeds) {
      const ReplayScript::Outcome out = script.feed(feed);
      replies += out.replies;
      if (out.mismatch)
        mismatches.append({out.mismatch->came, out.mismatch->expected});
    }
    EXPECT_EQ(replies, c.replies) << c.name;
    EXPECT_EQ(mismatches, c.mismatches) << c.name;
    EXPECT_EQ(script.finished(), c.finished) << c.name;
  }
}

TEST(ReplayScript, GapsFollowTheSpeedAndTheDeviceMaySpeakFirst) {
  const QList<RecordEntry> records = {header(), dev(400 * kMs, "HELLO"), app(500 * kMs, "Q"),
                                      dev(600 * kMs, "A")};
  struct Case {
    double speed;
    qint64 greeting;
    qint64 answer;
  } cases[] = {{1.0, 400 * kMs, 100 * kMs},
               {2.0, 200 * kMs, 50 * kMs},
               {0.5, 800 * kMs, 200 * kMs},
               {0.0, 0, 0}};
  for (const Case &c : cases) {
    ReplayScript script(records, c.speed);
    EXPECT_EQ(script.opening(), QList<Reply>{Reply({c.greeting, "HELLO"})}) << c.speed;
    EXPECT_TRUE(script.opening().isEmpty()) << "only once";
    EXPECT_EQ(script.feed("Q").replies, QList<Reply>{Reply({c.answer, "A"})}) << c.speed;
  }
}

TEST(ReplayScript, AMismatchShowsABoundedPartOfWhatCame) {
  ReplayScript script(pingPong(), 0);
  const QByteArray flood(10000, 'z');
  const auto out = script.feed(flood);
  ASSERT_TRUE(out.mismatch.has_value());
  EXPECT_EQ(out.mismatch->came, flood.left(ReplayScript::kMaxShownBytes));
  EXPECT_EQ(script.awaited(), "PING");
}

// A relay with only its virtual port open, and an application on it.
class ReplayOnRelay : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    relay.command(&RelayEngine::setLinkDirectory, dir.path() + "/");
    relay.command(&RelayEngine::INIT_SERIAL_DIRECT_VSP, "COM1", "19200,N,8,1");
    relay.command(&RelayEngine::startPolling);
    relay.sync();
    ASSERT_EQ(relay.state(Side::Virtual), PortState::open());
    application = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
    ASSERT_TRUE(application->isValid());
  }

  QTemporaryDir dir;
  Relay relay;
  std::unique_ptr<TestTty> application;
};

TEST_F(ReplayOnRelay, PingGetsPongWithNoDeviceOpened) {
  ReplayDevice replay(&relay, ReplayScript(pingPong(), 0));
  QSignalSpy played(&replay, &ReplayDevice::played);
  QSignalSpy mismatch(&replay, &ReplayDevice::mismatch);
  QSignalSpy finished(&replay, &ReplayDevice::finished);
  replay.start();
  ASSERT_TRUE(application->writeAll("PING"));
  EXPECT_EQ(application->readExactly(4), "PONG");
  EXPECT_TRUE(waitFor([&] { return finished.count() == 1; }));
  ASSERT_EQ(played.count(), 1);
  EXPECT_EQ(played.first().first().toByteArray(), "PONG");
  EXPECT_EQ(mismatch.count(), 0);
  EXPECT_EQ(relay.state(Side::Device).kind, PortState::Kind::Closed);
}

TEST_F(ReplayOnRelay, PinxIsToldAsAMismatchAndPingStillGetsPong) {
  ReplayDevice replay(&relay, ReplayScript(pingPong(), 0));
  QSignalSpy mismatch(&replay, &ReplayDevice::mismatch);
  replay.start();
  ASSERT_TRUE(application->writeAll("PINX"));
  ASSERT_TRUE(waitFor([&] { return mismatch.count() == 1; }));
  const QByteArray came = mismatch.first()[0].toByteArray();
  const QByteArray expected = mismatch.first()[1].toByteArray();
  EXPECT_EQ(came, "PINX");
  EXPECT_EQ(expected, "PING");
  EXPECT_EQ(ReplayDevice::describe(came, expected),
            "came 50 49 4E 58 \"PINX\", expected 50 49 4E 47 \"PING\"");
  EXPECT_TRUE(application->readAvailable().isEmpty());
  ASSERT_TRUE(application->writeAll("PING"));
  EXPECT_EQ(application->readExactly(4), "PONG");
}

TEST_F(ReplayOnRelay, RepliesWaitTheirRecordedGap) {
  const QList<RecordEntry> records = {app(0, "Q"), dev(300 * kMs, "A"), dev(500 * kMs, "B")};
  ReplayDevice replay(&relay, ReplayScript(records, 1.0));
  replay.start();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(application->writeAll("Q"));
  EXPECT_EQ(application->readExactly(1), "A");
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_EQ(application->readExactly(1), "B");
  EXPECT_GE(clock.elapsed(), 500);
}

// With no device, what the application writes is read, matched and dropped:
// nothing waits for a device that will never come, and the relay keeps
// reading the application.
TEST_F(ReplayOnRelay, TheApplicationsBytesDoNotPileUpWithoutADevice) {
  ReplayDevice replay(&relay, ReplayScript(pingPong(), 0));
  replay.start();
  const QByteArray flood = randomBytes(3 << 20, 21).replace('P', 'p');
  ASSERT_TRUE(application->writeAll(flood, 30000));
  const auto read = [&] {
    return relay.inspect([](RelayEngine *e) { return e->bytesRead(Side::Virtual); });
  };
  ASSERT_TRUE(waitFor([&] { return read() == flood.size(); }, 30000));
  EXPECT_EQ(relay.inspect([](RelayEngine *e) { return e->COMM()->pendingOutput(); }), 0);
  ASSERT_TRUE(application->writeAll("PING"));
  EXPECT_EQ(application->readExactly(4), "PONG");
}

} // namespace
