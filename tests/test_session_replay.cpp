// Playing the device's part of a recording: the script's matching and gaps,
// then a real relay whose only open side is the virtual port, with an
// application on a real pseudo-terminal.

#include "deviceside.h"
#include "ptypair.h"
#include "randombytes.h"
#include "recordformat.h"
#include "relay.h"
#include "relayengine.h"
#include "replaydevice.h"
#include "replayscript.h"
#include "typedopen.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Record times are in microseconds: kT0 scales a fixed base count of seconds by a million, and kMs
// is one millisecond in those units. Every record below is placed at an offset from kT0.
constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000;
constexpr qint64 kMs = 1000;

// app() puts bytes on Side::Virtual, the side the application writes, and dev() puts them on
// Side::Device. The script plays the Device side's records back as replies.
RecordEntry app(qint64 t, const QByteArray &bytes) {
  return RecordEntry::data(kT0 + t, Side::Virtual, bytes);
}
RecordEntry dev(qint64 t, const QByteArray &bytes) {
  return RecordEntry::data(kT0 + t, Side::Device, bytes);
}
// The header carries only its type and kT0. written() adds one in front when a case's records lack
// it.
RecordEntry header() {
  RecordEntry e;
  e.type = RecordEntry::Type::Header;
  e.time = kT0;
  return e;
}

// open, 19200 by the application, PING, PONG 50 ms later, close.
QList<RecordEntry> pingPong() {
  // At speed 1.0 the reply gap is 150 - 100 = 50 ms, which is the { 50 * kMs, "PONG" } the feed
  // cases expect. The open, settings and close events play no part in matching.
  return {header(),
          RecordEntry::fromEvent(RelayEvent::open(kT0 + 10 * kMs)),
          RecordEntry::fromEvent(RelayEvent::settings(
              kT0 + 11 * kMs, 19200, 8, RelayEvent::Parity::None, 1, RelayEvent::By::Application)),
          app(100 * kMs, "PING"),
          dev(150 * kMs, "PONG"),
          RecordEntry::fromEvent(RelayEvent::close(kT0 + 200 * kMs))};
}

using Reply = ReplayScript::Reply;

// The records as a recording file, written line by line as the program does,
// with the header a recording opens with.
QString written(const QString &path, const QList<RecordEntry> &records) {
  // Truncate lets every case reuse the same case.jsonl without leftovers from the case before.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return {};
  // Cases written without a header still open with one, so the file reads as a recording.
  if (records.isEmpty() || records.first().type != RecordEntry::Type::Header)
    file.write(RecordFormat::encode(header()));
  for (const RecordEntry &e : records)
    file.write(RecordFormat::encode(e));
  // An empty path on any write error makes the caller's ASSERT_FALSE stop the test.
  return file.error() == QFile::NoError ? path : QString();
}

// Every reply due now, in order.
QList<Reply> due(ReplayScript &script) {
  QList<Reply> replies;
  // takeReply() yields one reply per call until nothing is due. Looping drains every reply that
  // the last feed made due.
  while (const auto reply = script.takeReply())
    replies.append(*reply);
  return replies;
}

struct FeedCase {
  const char *name;
  QList<RecordEntry> records;
  QList<QByteArray> feeds;
  // Replies and mismatches are gathered over all feeds in order. finished is whether the script
  // has reached its end after the last feed.
  QList<Reply> replies; // all the feeds' replies together
  QList<QPair<QByteArray, QByteArray>> mismatches;
  bool finished;
};

TEST(ReplayScript, TheApplicationsBytesAreMatchedWhateverTheirChunks) {
  const QList<RecordEntry> twice = {app(0, "PING"), dev(10 * kMs, "PONG"), app(20 * kMs, "PING"),
                                    dev(25 * kMs, "PONG2")};
  // The gap runs from the last application chunk of a step. In "recorded in two chunks" it is 9 -
  // 5 = 4 ms. In "two steps" it is 10 - 0 and 25 - 20 = 5 ms. Between device chunks it is 1 ms,
  // then 3 - 1 = 2 ms. In "PIPING", the P that breaks "PIN" starts a new attempt, so "PING" still
  // matches. The mismatch shows the whole chunk that came.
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
  // The same from the records in memory and from a file read as it goes.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const FeedCase &c : cases) {
    const QString path = written(dir.filePath("case.jsonl"), c.records);
    ASSERT_FALSE(path.isEmpty());
    for (const bool fromFile : {false, true}) {
      const std::string name = std::string(c.name) + (fromFile ? ", from a file" : "");
      // Each case runs twice, from memory and from the file, and both must give identical results.
      ReplayScript script = fromFile ? ReplayScript(path, 1.0) : ReplayScript(c.records, 1.0);
      EXPECT_TRUE(script.error().isEmpty()) << name;
      // pingPong opens with the application's step, so nothing is due before the first feed.
      EXPECT_TRUE(due(script).isEmpty()) << name;
      QList<Reply> replies;
      QList<QPair<QByteArray, QByteArray>> mismatches;
      for (const QByteArray &feed : c.feeds) {
        const ReplayScript::Outcome out = script.feed(feed);
        // Draining after each feed keeps the replies in the order the feeds made them due.
        replies += due(script);
        if (out.mismatch)
          mismatches.append({out.mismatch->came, out.mismatch->expected});
      }
      EXPECT_EQ(replies, c.replies) << name;
      EXPECT_EQ(mismatches, c.mismatches) << name;
      EXPECT_EQ(script.finished(), c.finished) << name;
    }
  }
}

// A gap is divided by the speed. At 2.0, the 400 ms greeting becomes 200 ms. At 0.5 it becomes 800
// ms. Speed 0 makes every gap zero. HELLO is due before any feed because the device speaks first,
// timed from the header at kT0. The answer's gap is 600 - 500 = 100 ms.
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
    EXPECT_EQ(due(script), QList<Reply>{Reply({c.greeting, "HELLO"})}) << c.speed;
    // A reply is handed out once only. A second drain finds nothing.
    EXPECT_TRUE(due(script).isEmpty()) << "only once";
    script.feed("Q");
    EXPECT_EQ(due(script), QList<Reply>{Reply({c.answer, "A"})}) << c.speed;
  }
}

TEST(ReplayScript, AMismatchShowsABoundedPartOfWhatCame) {
  ReplayScript script(pingPong(), 0);
  const QByteArray flood(10000, 'z');
  const auto out = script.feed(flood);
  ASSERT_TRUE(out.mismatch.has_value());
  // came is cut to kMaxShownBytes, so 10000 wrong bytes give a message of bounded size. After the
  // mismatch the script still awaits the whole "PING".
  EXPECT_EQ(out.mismatch->came, flood.left(ReplayScript::kMaxShownBytes));
  EXPECT_EQ(script.awaited(), "PING");
}

// What is handed over as a recording and is none is refused before the
// replay starts, naming the file and saying what was read.
TEST(ReplayScript, AFileThatIsNoRecordingIsRefusedWithWhatWasRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray head = RecordFormat::encode(header());
  const QByteArray ping = RecordFormat::encode(app(100 * kMs, "PING"));
  const QByteArray pong = RecordFormat::encode(dev(150 * kMs, "PONG"));
  struct Case {
    const char *name;
    QByteArray file;
    QString error; // after "FILE: "
  } cases[] = {
      {"empty", "", "no recording header in the first line (the file is empty)"},
      {"blank lines", "\n\n",
       "no recording header in the first line (the file holds only blank "
       "lines)"},
      {"random bytes", QByteArray("\x89PNG\r\n\x1a\n") + randomBytes(5000, 7),
       R"(no recording header in the first line (read: "\x89PNG\x0d"))"},
      {"no header", ping + head + pong,
       R"(no recording header in the first line (read: "{\"t\":\"2026-12-17T10:00:00.100000Z\",\"type"...))"},
      {"only a header", head,
       "no record of the device's part (1 record read, 0 lines not understood)"},
      {"only the application", head + ping + RecordFormat::end(kT0 + 200 * kMs),
       "no record of the device's part (2 records read, 0 lines not understood)"},
      {"nothing that reads", head + "{\"t\":1}\n{\"type\":\"data\"}\n",
       "no record of the device's part (1 record read, 2 lines not understood)"},
  };
  // Every error is prefixed with the path and ": ". A refused script counts as finished and yields
  // no reply, so nothing is played.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("not.jsonl");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(c.file), c.file.size());
    file.close();
    ReplayScript script(path, 1.0);
    EXPECT_EQ(script.error().toStdString(), (path + ": " + c.error).toStdString());
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.takeReply().has_value());
  }
  // A folder is told in its own form, "cannot read <path>: ...", instead of the path-prefixed
  // form.
  ReplayScript folder(dir.path(), 1.0);
  EXPECT_EQ(folder.error(), "cannot read " + dir.path() + ": not a regular file but a folder");
}

// Lines that do not read are counted before the replay starts and told in
// one line; the rest plays, the end record included, as if they were not there.
TEST(ReplayScript, LinesNotUnderstoodAreCountedAndToldOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("odd.jsonl");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(RecordFormat::encode(header()));
  // This data line and the PONG line use other forms of the time, a short fraction ending in Z and
  // a +00:00 zone. Both still play, as the PING/PONG exchange below shows.
  file.write(R"({"t":"2026-12-17T10:00:00.1Z","type":"data","side":"app","hex":"50494E47"})"
             "\n");
  file.write("{\"t\":\"yesterday\",\"type\":\"open\"}\n");
  file.write(
      R"({"t":"2026-12-17T10:00:00.150+00:00","type":"data","side":"device","hex":"504F4E47"})"
      "\n");
  // This line and the "yesterday" line are the two lines counted in skippedLines(). The note names
  // the first one's reason.
  file.write("not json\n");
  file.write(RecordFormat::end(kT0 + 200 * kMs));
  // The last line has no closing quote or newline. The note tells it apart as cut short, outside
  // the count of two.
  file.write(R"({"t":"2026-12-17T10:00:00.2Z","type":"data","side":"dev)");
  file.close();
  ReplayScript script(path, 1.0);
  ASSERT_TRUE(script.error().isEmpty()) << script.error().toStdString();
  EXPECT_EQ(script.skippedLines(), 2);
  EXPECT_EQ(script.note(), path + ": 2 lines not understood passed over (the first: no valid "
                                  "\"t\" (an ISO 8601 time with its zone, as "
                                  "2026-12-17T10:00:05Z)); the last line, cut short, passed over");
  script.feed("PING");
  // PING at 100 ms and PONG at 150 ms give the 50 ms gap. The end record still lets the script
  // finish.
  EXPECT_EQ(due(script), QList<Reply>{Reply({50 * kMs, "PONG"})});
  EXPECT_TRUE(script.finished());

  const QString clean = written(dir.filePath("clean.jsonl"), pingPong());
  // A file made by written() has no skipped lines, so its note is empty.
  EXPECT_EQ(ReplayScript(clean, 1.0).skippedLines(), 0);
  EXPECT_TRUE(ReplayScript(clean, 1.0).note().isEmpty());
}

// A long recording of a chatty device, read from its file: the device greets
// at length, answers at length, the application sends more in one step than
// the script may hold and gets one byte of it wrong before sending it right,
// then many short steps follow. Every reply comes in order, and the script
// never holds more of the file than its bound.
TEST(ReplayScript, ALongRecordingIsReadAsTheReplayGoesWithinABound) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath("long.jsonl"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(RecordFormat::encode(header()));
  qint64 t = 0;
  QByteArray device; // what the device said, in order
  // add() writes bytes as records of at most chunk bytes. Each record is one microsecond after the
  // one before (++t), and device bytes are gathered in order into device.
  const auto add = [&](Side side, const QByteArray &bytes, qsizetype chunk) {
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
      file.write(RecordFormat::data(
          kT0 + ++t, side, QByteArrayView(bytes).sliced(at).first(qMin(chunk, bytes.size() - at))));
    if (side == Side::Device)
      device += bytes;
  };
  // big is 1.5 times RecordCursor::kKeepBytes, so a single application step exceeds what the
  // cursor keeps.
  const QByteArray big = randomBytes(3 * RecordCursor::kKeepBytes / 2, 3);
  // 2 << 20 bytes in 64 << 10 byte records gives 32 records for the greeting.
  add(Side::Device, randomBytes(2 << 20, 1), 64 << 10);
  add(Side::Virtual, "HELLO", 5);
  add(Side::Device, randomBytes(3 << 20, 2), 64 << 10);
  add(Side::Virtual, big, 4096);
  add(Side::Device, "OK", 2);
  QByteArray questions;
  for (int i = 0; i < 300; ++i) {
    const QByteArray q = "Q" + QByteArray::number(i) + ";";
    questions += q;
    add(Side::Virtual, q, q.size());
    add(Side::Device, randomBytes(4096, 100 + i), 4096);
  }
  file.close();
  // A file over four times kMaxHeldBytes proves the bound holds when the script reads the file as
  // it goes.
  ASSERT_GT(file.size(), 4 * ReplayScript::kMaxHeldBytes);

  ReplayScript script(file.fileName(), 0);
  ASSERT_TRUE(script.error().isEmpty()) << script.error().toStdString();
  // mostHeld records the highest heldBytes() seen after each feed and each reply taken.
  qint64 mostHeld = script.heldBytes();
  QByteArray played;
  QList<ReplayScript::Mismatch> mismatches;
  const auto takeAll = [&] {
    while (const auto reply = script.takeReply()) {
      played += reply->bytes;
      mostHeld = qMax(mostHeld, script.heldBytes());
    }
  };
  // In slices that fall across the recorded chunks.
  const auto send = [&](const QByteArray &bytes) {
    // 1000-byte slices never line up with the 4096-byte recorded chunks, so a step is matched
    // across slice and record boundaries.
    for (qsizetype at = 0; at < bytes.size(); at += 1000) {
      const auto out = script.feed(
          QByteArrayView(bytes).sliced(at).first(qMin<qsizetype>(1000, bytes.size() - at)));
      if (out.mismatch)
        mismatches.append(*out.mismatch);
      mostHeld = qMax(mostHeld, script.heldBytes());
      takeAll();
    }
  };
  takeAll();
  send("HELLO");
  const qsizetype wrongAt = big.size() - 10;
  char wrong = 0;
  // The wrong byte differs from big at wrongAt and from big[0]. So it cannot pass as the right
  // byte, and it cannot open a new attempt at the step's first byte. The single mismatch therefore
  // shows the first kMaxShownBytes of big as both came and expected.
  while (wrong == big[wrongAt] || wrong == big[0])
    ++wrong;
  send(big.left(wrongAt) + wrong);
  send(big);
  send(questions);

  // The == comparison keeps gtest from printing megabytes on failure; only the sizes are shown.
  EXPECT_TRUE(played == device) << "played " << played.size() << " of " << device.size();
  ASSERT_EQ(mismatches.size(), 1);
  EXPECT_EQ(mismatches[0].came, big.left(ReplayScript::kMaxShownBytes));
  EXPECT_EQ(mismatches[0].expected, big.left(ReplayScript::kMaxShownBytes));
  EXPECT_TRUE(script.finished());
  EXPECT_LE(mostHeld, ReplayScript::kMaxHeldBytes);
}

// A relay with only its virtual port open, and an application on it.
class ReplayOnRelay : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Only the virtual side is set up here. No device path is given, and the application finds the
    // port as COM1 in the link directory.
    relay.command(&RelayEngine::setLinkDirectory, dir.path() + "/");
    relay.command(&RelayEngine::INIT_SERIAL_DIRECT_VSP, 1, lineOf(QString("19200,N,8,1")));
    relay.command(&RelayEngine::startPolling);
    relay.sync();
    ASSERT_EQ(relay.state(Side::Virtual), PortState::open());
    // The application opens after the relay has reported the virtual side open, so the link
    // already exists.
    application = std::make_unique<TestTty>(TestTty::openPath(dir.path() + "/COM1"));
    ASSERT_TRUE(application->isValid());
  }

  QTemporaryDir dir;
  Relay relay;
  std::unique_ptr<TestTty> application;
};

TEST_F(ReplayOnRelay, PingGetsPongWithNoDeviceOpened) {
  // At speed 0, PONG is due as soon as PING is matched.
  ReplayDevice replay(&relay, ReplayScript(pingPong(), 0));
  QSignalSpy played(&replay, &ReplayDevice::played);
  QSignalSpy mismatch(&replay, &ReplayDevice::mismatch);
  QSignalSpy finished(&replay, &ReplayDevice::finished);
  replay.start();
  ASSERT_TRUE(application->writeAll("PING"));
  EXPECT_EQ(application->readExactly(4), "PONG");
  // finished is signalled after the replay ends, so the test waits for it instead of checking at
  // once.
  EXPECT_TRUE(waitFor([&] { return finished.count() == 1; }));
  ASSERT_EQ(played.count(), 1);
  EXPECT_EQ(played.first().first().toByteArray(), "PONG");
  EXPECT_EQ(mismatch.count(), 0);
  // The device side stays closed throughout. The whole exchange is played without opening a
  // device.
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
  // describe() shows the hex of each byte, then the bytes as quoted text, for what came and then
  // for what was expected.
  EXPECT_EQ(ReplayDevice::describe(came, expected),
            "came 50 49 4E 58 \"PINX\", expected 50 49 4E 47 \"PING\"");
  // A mismatch sends nothing back. The script still awaits the whole "PING", which the next write
  // then supplies.
  EXPECT_TRUE(application->readAvailable().isEmpty());
  ASSERT_TRUE(application->writeAll("PING"));
  EXPECT_EQ(application->readExactly(4), "PONG");
}

// A mismatch is told on a terminal: what would move or recolour it is escaped.
TEST(ReplayDevice, AMismatchShowsNoRawControlBytes) {
  struct Case {
    QByteArray bytes;
    const char *text;
  };
  // The hex column always shows the raw byte values. Only the quoted text is escaped, including
  // its quotes and backslashes.
  const Case cases[] = {
      {"OK\r\n", R"(4F 4B 0D 0A "OK\r\n")"},
      {"\x1b[2J\t", R"(1B 5B 32 4A 09 "\e[2J\t")"},
      {QByteArray("\x00\x07\x7f\x81\xe9", 5), R"(00 07 7F 81 E9 "\x00\x07\x7f\x81é")"},
      {"say \"hi\" \\", R"(73 61 79 20 22 68 69 22 20 5C "say \"hi\" \\")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplayDevice::describe(c.bytes, "PING"),
              QString("came ") + QString::fromUtf8(c.text) + R"(, expected 50 49 4E 47 "PING")");
  }
}

// At speed 1.0, A waits 300 ms after Q and B waits 200 ms after A, so B comes at least 500 ms
// after the write. The clock starts before the write, so these are lower bounds.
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
  // Every 'P' is replaced, so no flood byte can start a match of "PING". The later PING is then
  // still met as the first step.
  const QByteArray flood = randomBytes(3 << 20, 21).replace('P', 'p');
  ASSERT_TRUE(application->writeAll(flood, 30000));
  const auto read = [&] {
    return relay.inspect([](RelayEngine *e) { return e->bytesRead(Side::Virtual); });
  };
  // bytesRead on the virtual side reaching the flood's full size shows the relay kept reading the
  // application.
  ASSERT_TRUE(waitFor([&] { return read() == flood.size(); }, 30000));
  // Nothing is queued toward the absent device. The matched bytes are dropped rather than held.
  EXPECT_EQ(relay.inspect([](RelayEngine *e) { return e->deviceSide()->pendingOutput(); }), 0);
  ASSERT_TRUE(application->writeAll("PING"));
  EXPECT_EQ(application->readExactly(4), "PONG");
}

} // namespace
