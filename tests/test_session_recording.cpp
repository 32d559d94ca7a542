// The recording on disk: what the writer puts in the file, when it gets
// there, how a full disk ends it, and what the reader makes of any file.

#include "epochclock.h"
#include "recordformat.h"
#include "recordingreader.h"
#include "recordingwriter.h"
#include "smalldisk.h"
#include "waitfor.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

// 2026-12-17T10:00:00Z
constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000;

// The fields are version, device port, virtual port and settings, in the order they appear in the
// header record.
const RecordingWriter::Header kHeader{"5.0", "COM2", "COM1", "9600,N,8,1"};

// An empty array stands for a file that cannot be opened, so tests on absent files compare as
// empty.
QByteArray fileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here returns only from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

class RecordingTest : public ::testing::Test {
protected:
  // Each test gets a fresh temporary directory, which is removed when the test ends.
  QString path(const QString &name = "rec.jsonl") const { return dir.path() + "/" + name; }
  QTemporaryDir dir;
};

TEST_F(RecordingTest, AConversationIsWrittenInOrderInTheRecordedFormat) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path(), kHeader, kT0)) << writer.error().toStdString();
  // Events at +1 and +2 microseconds show that the file keeps microsecond precision.
  writer.writeEvent(RelayEvent::open(kT0 + 1));
  writer.writeEvent(RelayEvent::settings(kT0 + 2, 19200, 8, RelayEvent::Parity::None, 1,
                                         RelayEvent::By::Application));
  writer.writeData(Side::Virtual, "PING", kT0 + 123456);
  writer.writeData(Side::Device, "PONG", kT0 + 234567);
  writer.writeEvent(RelayEvent::close(kT0 + 1'000'000));
  // The time is taken before stop(), so the end record must be no earlier.
  const qint64 stopped = EpochClock::nowMicros();
  writer.stop();
  EXPECT_FALSE(writer.isOn());
  QByteArray bytes = fileBytes(path());
  // The search starts at size - 2 to skip the final newline, landing on the start of the last
  // line.
  const qsizetype lastLine = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
  // A clean stop says so last, with the time it stopped.
  const auto end = RecordFormat::decodeEnd(bytes.mid(lastLine));
  ASSERT_TRUE(end.has_value()) << bytes.mid(lastLine).constData();
  // The end time is at least both the stop call and the last record's time.
  EXPECT_GE(*end, qMax(stopped, kT0 + 1'000'000));
  EXPECT_EQ(bytes.mid(lastLine), "{\"t\":\"" + EpochClock::toIso(*end) + "\",\"type\":\"end\"}\n");
  bytes.truncate(lastLine);
  // Keys come in a fixed order, bytes are upper-case hex, and Virtual is written as side "app".
  EXPECT_EQ(bytes,
            "{\"t\":\"2026-12-17T10:00:00.000000Z\",\"type\":\"recording\","
            "\"ports\":{\"device\":\"COM2\",\"virtual\":\"COM1\"},\"program\":\"ostrel-monitor\","
            "\"settings\":\"9600,N,8,1\",\"version\":\"5.0\"}\n"
            "{\"t\":\"2026-12-17T10:00:00.000001Z\",\"type\":\"open\"}\n"
            "{\"t\":\"2026-12-17T10:00:00.000002Z\",\"type\":\"settings\",\"baud\":19200,"
            "\"data\":8,\"parity\":\"none\",\"stop\":1,\"by\":\"app\"}\n"
            "{\"t\":\"2026-12-17T10:00:00.123456Z\",\"type\":\"data\",\"side\":\"app\","
            "\"hex\":\"50494E47\"}\n"
            "{\"t\":\"2026-12-17T10:00:00.234567Z\",\"type\":\"data\",\"side\":\"device\","
            "\"hex\":\"504F4E47\"}\n"
            "{\"t\":\"2026-12-17T10:00:01.000000Z\",\"type\":\"close\"}\n");
}

// Chunks and events are stamped at different places: one stamped before the
// record ahead of it takes that record's time, and so does the end.
TEST_F(RecordingTest, TimesNeverGoBackInTheFile) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path(), kHeader, kT0 + 100));
  writer.writeData(Side::Virtual, "early", kT0 + 50); // handed over as the recording started
  writer.writeData(Side::Device, "A", kT0 + 1000);
  writer.writeEvent(RelayEvent::portState(kT0 + 600, Side::Device, PortState::open()));
  writer.writeData(Side::Virtual, "B", kT0 + 900);
  writer.writeEvent(RelayEvent::close(kT0 + 2000));
  writer.writeEvent(RelayEvent::capture(kT0 + 1500, true, "x.txt"));
  writer.stop();
  QList<qint64> times;
  for (const QByteArray &line : fileBytes(path()).split('\n')) {
    if (line.isEmpty())
      continue;
    const auto entry = RecordFormat::decode(line);
    const auto end = RecordFormat::decodeEnd(line);
    ASSERT_TRUE(entry || end) << line.constData();
    times.append(entry ? entry->time : *end);
  }
  // Header, six records and end make eight lines.
  ASSERT_EQ(times.size(), 8);
  // Traced: the header is at +100, "early" at +50 becomes +100, "A" is +1000, the event at +600
  // becomes +1000, "B" at +900 becomes +1000, close is +2000, and capture at +1500 becomes +2000.
  EXPECT_EQ(times.mid(0, 7), (QList<qint64>{kT0 + 100, kT0 + 100, kT0 + 1000, kT0 + 1000,
                                            kT0 + 1000, kT0 + 2000, kT0 + 2000}));
  EXPECT_GE(times.last(), kT0 + 2000);
}

TEST_F(RecordingTest, RecordsWaitInTheBufferAndReachTheFileWithinASecond) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path(), kHeader, kT0));
  // start() writes the header at once; later records wait in the buffer.
  const qint64 headerSize = QFileInfo(path()).size();
  EXPECT_GT(headerSize, 0) << "the first record is in the file at once";
  writer.writeData(Side::Device, "abc", kT0);
  EXPECT_GT(writer.buffered(), 0);
  EXPECT_EQ(QFileInfo(path()).size(), headerSize) << "one small record is not written alone";
  // Nothing more is written: the timer alone takes the record to the file,
  // and it is set well within a second.
  ASSERT_TRUE(waitFor([&] { return QFileInfo(path()).size() > headerSize; }, 10000));
  EXPECT_LE(RecordingWriter::kFlushIntervalMs, 1000);
  EXPECT_EQ(writer.buffered(), 0);
}

TEST_F(RecordingTest, ALargeBufferGoesOutWithoutWaitingForTheTimer) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path(), kHeader, kT0));
  const QByteArray chunk(4096, 'x');
  qint64 records = 0;
  // 4096-byte chunks are written until written(), the bytes in the file, reaches kFlushBytes. This
  // happens only through size-driven flushes, since there is no wait for the timer.
  while (writer.written() < RecordingWriter::kFlushBytes)
    writer.writeData(Side::Device, chunk, kT0 + ++records);
  // After a flush what is buffered stays under the bound, and the file holds exactly written().
  EXPECT_LT(writer.buffered(), RecordingWriter::kFlushBytes);
  EXPECT_EQ(QFileInfo(path()).size(), writer.written());
}

TEST_F(RecordingTest, AFullDiskEndsTheRecordingWithWholeLinesAndTheSystemsReason) {
  QTemporaryDir small;
  SmallDisk disk;
  // The test is skipped, not failed, where no 64 KiB file system can be mounted.
  if (!disk.mount(small.path(), 64 * 1024))
    GTEST_SKIP() << "cannot mount a small file system: " << disk.error().toStdString();
  const QString file = small.path() + "/full.jsonl";
  RecordingWriter writer;
  QSignalSpy failed(&writer, &RecordingWriter::failed);
  ASSERT_TRUE(writer.start(file, kHeader, kT0));
  const QByteArray chunk(1000, '\x5a');
  int written = 0;
  // The loop stops once the writer turns off; the cap of 10000 ends a writer that never fails.
  while (writer.isOn() && written < 10000)
    writer.writeData(Side::Device, chunk, kT0 + ++written);
  ASSERT_FALSE(writer.isOn());
  // failed is emitted once, with a reason that names the file and the system's message; error()
  // gives the same text.
  ASSERT_EQ(failed.count(), 1);
  const QString reason = failed.first().first().toString();
  EXPECT_TRUE(reason.contains(file)) << reason.toStdString();
  EXPECT_TRUE(reason.contains("No space left on device")) << reason.toStdString();
  EXPECT_EQ(writer.error(), reason);
  writer.writeData(Side::Device, chunk, kT0); // ignored, and nothing throws
  writer.stop();
  const QByteArray bytes = fileBytes(file);
  // The file holds exactly written() and ends in a newline, so the reader finds no skipped line
  // and no torn tail.
  EXPECT_EQ(bytes.size(), writer.written());
  ASSERT_TRUE(bytes.endsWith('\n'));
  RecordingReader reader;
  ASSERT_TRUE(reader.open(file));
  const QList<RecordEntry> back = reader.read(1 << 20);
  EXPECT_EQ(reader.skippedLines(), 0);
  EXPECT_FALSE(reader.tornTail());
  EXPECT_EQ(back.size(), bytes.count('\n'));
}

TEST_F(RecordingTest, OnlyARegularFileIsRecordedTo) {
  writeFile(path("target"), "keep");
  ASSERT_TRUE(QFile::link(path("target"), path("link")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  struct Case {
    QString name;
    QString reason;
  } cases[] = {{"link", "Too many levels of symbolic links"},
               {"fifo", "No such device or address"}, // no reader: refused, not waited for
               {"/dev/null", "not a regular file"},
               {"folder", "Is a directory"},
               {"missing/rec.jsonl", "No such file or directory"}};
  for (const Case &c : cases) {
    RecordingWriter writer;
    const QString file = c.name.startsWith('/') ? c.name : path(c.name);
    EXPECT_FALSE(writer.start(file, kHeader, kT0)) << c.name.toStdString();
    EXPECT_TRUE(writer.error().contains(c.reason)) << writer.error().toStdString();
    EXPECT_FALSE(writer.isOn());
  }
  // The link's target is untouched: "keep" is not truncated.
  EXPECT_EQ(fileBytes(path("target")), "keep");
}

TEST_F(RecordingTest, ReaderReadsInPiecesWhatItReadsWhole) {
  RecordingWriter writer;
  ASSERT_TRUE(writer.start(path(), kHeader, kT0));
  for (int i = 0; i < 3000; ++i)
    writer.writeData(i % 2 ? Side::Device : Side::Virtual, QByteArray(100 + i % 50, char(i)),
                     kT0 + i);
  writer.writeEvent(RelayEvent::breakSignal(kT0 + 5000, true));
  writer.stop();

  QString error;
  // 3000 chunks, the header and the break event make 3002 entries.
  const QList<RecordEntry> whole = RecordingReader::readAll(path(), &error);
  EXPECT_TRUE(error.isEmpty());
  ASSERT_EQ(whole.size(), 3002);
  EXPECT_EQ(whole.first().type, RecordEntry::Type::Header);
  EXPECT_EQ(whole.last().event, RelayEvent::breakSignal(kT0 + 5000, true));
  // Index 0 is the header, so entry 1001 is chunk 1000.
  EXPECT_EQ(whole[1001].bytes, QByteArray(100 + 1000 % 50, char(1000)));

  RecordingReader reader;
  ASSERT_TRUE(reader.open(path()));
  QList<RecordEntry> pieces;
  int reads = 0;
  while (!reader.atEnd()) {
    // A tiny read size forces many calls; the pieces must match the whole read entry for entry,
    // compared by their encoding.
    pieces.append(reader.read(1));
    ++reads;
  }
  EXPECT_GT(reads, 2);
  ASSERT_EQ(pieces.size(), whole.size());
  for (qsizetype i = 0; i < whole.size(); ++i)
    EXPECT_EQ(RecordFormat::encode(pieces[i]), RecordFormat::encode(whole[i]));
  EXPECT_EQ(reader.header().value("settings").toString(), "9600,N,8,1");
  // Having read to the end, the position stands at the file size.
  EXPECT_EQ(reader.position(), reader.size());
}

TEST_F(RecordingTest, ReaderSkipsBadLinesAndDropsATornLastOne) {
  const QByteArray good = RecordFormat::data(kT0, Side::Device, "OK");
  struct Case {
    const char *name;
    QByteArray file;
    int records;
    int skipped;
    bool torn;
  } cases[] = {
      {"whole", good + good, 2, 0, false},
      {"last line without its end still reads", good + good.chopped(1), 2, 0, false},
      {"torn last line", good + good.left(30), 1, 0, true},
      {"garbage between", good + "not json\n{\"t\":1}\n" + good, 2, 2, false},
      {"blank lines", "\n" + good + "\r\n\n", 1, 0, false},
      {"unknown type", good + "{\"t\":\"2026-12-17T10:00:00.000000Z\",\"type\":\"x\"}\n", 1, 1,
       false},
  };
  for (const Case &c : cases) {
    writeFile(path(), c.file);
    RecordingReader reader;
    ASSERT_TRUE(reader.open(path()));
    QList<RecordEntry> records;
    while (!reader.atEnd())
      records.append(reader.read(7));
    EXPECT_EQ(records.size(), c.records) << c.name;
    EXPECT_EQ(reader.skippedLines(), c.skipped) << c.name;
    EXPECT_EQ(reader.tornTail(), c.torn) << c.name;
  }
}

// A line far past the bound is read through without holding more than the
// bound of it, and nothing once it is known to be too long.
TEST_F(RecordingTest, ALineBeyondTheBoundIsSkippedWithoutBeingHeld) {
  QByteArray file = RecordFormat::data(kT0, Side::Device, "A");
  const qint64 lineStart = file.size();
  file += "{\"t\":\"2026-12-17T10:00:00.000000Z\",\"type\":\"data\",\"side\":\"app\",\"hex\":\"";
  // The hex field holds three times kMaxLineBytes digits, so the line runs far past the bound.
  file += QByteArray(3 * RecordingReader::kMaxLineBytes, '4');
  file += "\"}\n";
  const qint64 lineEnd = file.size();
  file += RecordFormat::data(kT0 + 1, Side::Device, "B");
  writeFile(path(), file);
  RecordingReader reader;
  ASSERT_TRUE(reader.open(path()));
  QList<RecordEntry> records;
  qint64 mostHeld = 0;
  qint64 heldPastTheBound = 0;
  while (!reader.atEnd()) {
    records.append(reader.read(RecordingReader::kReadBlock));
    mostHeld = qMax(mostHeld, reader.heldBytes());
    // This tracks held bytes only while the position is past the bound yet still inside the long
    // line; it must be 0 there.
    if (reader.position() - lineStart > RecordingReader::kMaxLineBytes &&
        reader.position() < lineEnd)
      heldPastTheBound = qMax(heldPastTheBound, reader.heldBytes());
  }
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0].bytes, "A");
  EXPECT_EQ(records[1].bytes, "B");
  EXPECT_EQ(reader.skippedLines(), 1);
  // The first problem names the reason, with "longer than", so a user sees why a line vanished.
  EXPECT_TRUE(reader.firstProblem().contains("longer than")) << reader.firstProblem().toStdString();
  EXPECT_LE(mostHeld, RecordingReader::kMaxLineBytes);
  EXPECT_EQ(heldPastTheBound, 0);
}

// Times as other writers and people put them: any ISO 8601 form that names
// its zone reads; a time without one (local somewhere) or no time at all
// is a line not understood.
TEST_F(RecordingTest, ReaderTakesAnyIso8601TimeWithItsZone) {
  const qint64 at5s = kT0 + 5'000'000;
  struct Case {
    const char *t;
    std::optional<qint64> time;
  } cases[] = {
      {"2026-12-17T10:00:05.000000Z", at5s},
      {"2026-12-17T10:00:05Z", at5s},
      {"2026-12-17T10:00:05.1Z", at5s + 100'000},
      {"2026-12-17T10:00:05.000+00:00", at5s},
      {"2026-12-17T10:00:05,25z", at5s + 250'000},
      {"2026-12-17t10:00:05.123456789Z", at5s + 123'456},
      {"2026-12-17T11:30:05+01:30", at5s},
      {"2026-12-17T05:00:05-0500", at5s},
      {"2026-12-17T10:00:05-00", at5s},
      {"2026-12-17T10:00Z", kT0},
      {"20261217T100005Z", at5s},
      {"20261217T100005.5+0000", at5s + 500'000},
      {"2026-12-17T10:00:05", std::nullopt},
      {"2026-12-17T10:00:05.Z", std::nullopt},
      {"2026-12-17T10:00:05Zjunk", std::nullopt},
      {"2026-02-30T10:00:05Z", std::nullopt},
      {"2026-12-17T24:00:05Z", std::nullopt},
      {"2026-12-17T10:00:05+24:00", std::nullopt},
      {"2026-1217T10:00:05Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    writeFile(path(), QByteArray(R"({"t":")") + c.t +
                          R"(","type":"data","side":"device","hex":"4F4B"})" + "\n");
    RecordingReader reader;
    ASSERT_TRUE(reader.open(path()));
    const QList<RecordEntry> records = reader.read(1 << 20);
    // A time that is refused makes the whole line skipped, not a record without a time.
    ASSERT_EQ(records.size(), c.time ? 1 : 0);
    EXPECT_EQ(reader.skippedLines(), c.time ? 0 : 1);
    if (c.time) {
      EXPECT_EQ(records[0].time, *c.time);
      EXPECT_EQ(records[0].bytes, "OK");
    }
  }
}

// The end record closes what was read without being an entry; records after
// it (a file written on) leave it behind.
TEST_F(RecordingTest, ReaderTellsTheEndRecordAndTheFirstLine) {
  const QByteArray header = RecordFormat::header(kT0, {{"program", "ostrel-monitor"}});
  const QByteArray data = RecordFormat::data(kT0 + 1, Side::Device, "OK");
  const QByteArray end = RecordFormat::end(kT0 + 2);
  const QByteArray longLine(100, 'x');
  struct Case {
    const char *name;
    QByteArray file;
    int records;
    int skipped;
    bool ended;
    bool header;
    QByteArray firstLine;
  } cases[] = {
      {"whole", header + data + end, 2, 0, true, true, header.left(41)},
      {"cut off", header + data, 2, 0, false, true, header.left(41)},
      {"end without its line end", header + data + end.chopped(1), 2, 0, true, true,
       header.left(41)},
      {"written on after the end", header + end + data, 2, 0, false, true, header.left(41)},
      {"blank lines first", "\n\r\n" + header + end, 1, 0, true, true, header.left(41)},
      {"no header", data + header, 2, 0, false, false, data.left(41)},
      {"a long first line", longLine + "\n" + header, 1, 1, false, false, longLine.left(41)},
      {"a short first line", "hi\n", 0, 1, false, false, "hi"},
      {"empty", "", 0, 0, false, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path(), c.file);
    RecordingReader reader;
    ASSERT_TRUE(reader.open(path()));
    QList<RecordEntry> records;
    while (!reader.atEnd())
      records.append(reader.read(7));
    EXPECT_EQ(records.size(), c.records);
    EXPECT_EQ(reader.skippedLines(), c.skipped);
    EXPECT_EQ(reader.ended(), c.ended);
    EXPECT_EQ(reader.hasHeader(), c.header);
    EXPECT_EQ(reader.firstLine(), c.firstLine);
    EXPECT_EQ(reader.firstLineRead(), !c.firstLine.isEmpty());
  }
}

TEST_F(RecordingTest, AFileThatCannotBeReadSaysWhy) {
  RecordingReader reader;
  // Opening fails with an error that names the file, and atEnd() is true, so read loops end at
  // once.
  EXPECT_FALSE(reader.open(path("absent.jsonl")));
  EXPECT_TRUE(reader.error().contains("absent.jsonl")) << reader.error().toStdString();
  EXPECT_TRUE(reader.atEnd());
}

// Only a regular file is read: a FIFO, a device or a folder would be read
// without end, or waited on. The FIFO has a writer here, so that a reader
// that opens it without looking does not hang the test but takes it.
TEST_F(RecordingTest, ReaderRefusesWhatIsNoRegularFile) {
  const QString fifo = path("fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Opening read-write does not wait for a second end on Linux, so the FIFO has a writer before
  // the reader looks at it.
  const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  struct Case {
    QString path;
    const char *kind;
  } cases[] = {{fifo, "a FIFO"}, {"/dev/zero", "a device"}, {path("folder"), "a folder"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    RecordingReader reader;
    EXPECT_FALSE(reader.open(c.path));
    // The message gives the path and the kind of file exactly, for a FIFO, a device and a folder
    // alike.
    EXPECT_EQ(reader.error(), "cannot read " + c.path + ": not a regular file but " + c.kind);
    EXPECT_TRUE(reader.atEnd());
  }
  ::close(writer);
}

} // namespace
