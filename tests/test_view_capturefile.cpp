/*
 * Tests CaptureFile, which writes a serial capture to the given directory as the name plus ".TXT".
 * start opens the file and, for a tagged name, writes a header. writeChunk appends traffic, commit
 * moves a running capture to another name, and close writes the trailer. A name holding "[plain]"
 * in any letter case appends raw chunks stripped of tags; any other name replaces the file and
 * writes TX:/RX: lines. Every check reads the bytes on disk, so it also shows that writes reach
 * the file at once. The other cases cover refusals: unusable names, symbolic links, FIFOs, names
 * another capture holds, and a full disk.
 */
#include "capturefile.h"
#include "smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// The start time goes into the header and the end time into the trailer; the expected texts carry
// them as day/month/year and hh:mm:ss.
const QDateTime kStart(QDate(2024, 3, 5), QTime(14, 7, 9));
const QDateTime kEnd(QDate(2024, 3, 6), QTime(0, 0, 1));
// Forty-eight dashes and CRLF; it closes both the header and the trailer.
const QByteArray kRule = QByteArray(48, '-') + "\r\n";
// The exact header a tagged start writes: the settings string as passed, then the date and time,
// then the rule, each line ending in CRLF.
const QByteArray kHeader = "CONFIG: 9600,N,8,1\r\n  DATE: 05/03/2024  TIME: 14:07:09\r\n" + kRule;
// Close writes this in both modes; in plain mode nothing separates it from the last chunk.
const QByteArray kTrailer = "[END CAPTURE] DATE: 06/03/2024  TIME: 00:00:01\r\n" + kRule;

class CaptureFileTest : public ::testing::Test {
protected:
  // pathFor joins the name straight onto the directory it was given (see the last test), so this
  // string must end in a slash.
  QString dir() const { return m_dir.path() + '/'; }
  // Builds the same path CaptureFile builds, so openPath() can be compared with it.
  QString path(const QString &name) const { return dir() + name + ".TXT"; }

  // A missing file yields a marker rather than empty bytes, so it can never pass an equality check
  // by accident.
  QByteArray contents(const QString &name) const {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
      return "<missing>";
    return file.readAll();
  }

  // Seeds prior content so that replace and append can be told apart; a failed ASSERT here only
  // returns from this helper.
  void put(const QString &name, const QByteArray &bytes) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // A fresh directory for each test, removed with the fixture.
  QTemporaryDir m_dir;
};

TEST_F(CaptureFileTest, TaggedCaptureHasHeaderTaggedLinesAndTrailer) {
  CaptureFile capture(dir());
  capture.start("Capture_file", "9600,N,8,1", kStart);
  ASSERT_TRUE(capture.isOpen());
  EXPECT_EQ(capture.openPath(), path("Capture_file"));
  // The second argument picks the tag: 1 gives TX:, 0 gives RX:.
  capture.writeChunk("Capture_file", 1, "ATZ");
  // Nothing waits in a buffer: what was written is on the file already.
  EXPECT_EQ(contents("Capture_file"), kHeader + "TX:ATZ\r\n");
  capture.writeChunk("Capture_file", 0, "OK");
  // Close writes the trailer and leaves the capture not open.
  capture.close(kEnd);
  EXPECT_FALSE(capture.isOpen());
  EXPECT_EQ(contents("Capture_file"), kHeader + "TX:ATZ\r\nRX:OK\r\n" + kTrailer);
}

TEST_F(CaptureFileTest, HeaderCarriesTheSettingsAsGiven) {
  CaptureFile capture(dir());
  capture.start("Cfg", "115200,E,7,2", kStart);
  capture.close(kEnd);
  // The settings text goes into the header unchanged, whatever its values.
  EXPECT_TRUE(contents("Cfg").startsWith("CONFIG: 115200,E,7,2\r\n  DATE: 05/03/2024"));
}

TEST_F(CaptureFileTest, PlainCaptureWritesChunksBackToBackAndTheTrailerOnTheSameLine) {
  CaptureFile capture(dir());
  capture.start("Log[plain]", "9600,N,8,1", kStart);
  EXPECT_EQ(capture.openPath(), path("Log[plain]"));
  capture.writeChunk("Log[plain]", 1, "ATZ");
  capture.writeChunk("Log[plain]", 0, "OK");
  capture.close(kEnd);
  // Plain mode writes no header, no tags and no separators, so "ATZ" and "OK" give "ATZOK"
  // followed at once by the trailer.
  EXPECT_EQ(contents("Log[plain]"), "ATZOK" + kTrailer);
}

TEST_F(CaptureFileTest, PlainCaptureRemovesEveryTagRxPassBeforeTxPass) {
  struct Case {
    int noEcr;
    QByteArray text;
    QByteArray written;
  };
  const std::vector<Case> cases = {
      {1, "xTX:y", "xy"},      {0, "RX:aRX:", "a"},
      {1, "TRX:X:", ""},       // removing RX: leaves a TX: that the second pass takes
      {1, "RRX:X:", "RX:"},    // each pass is a single sweep: no new RX: is looked for
      {0, "tx:rx:", "tx:rx:"}, // exact letter case
      {1, "a\r\nb", "a\r\nb"},
  };
  for (const Case &c : cases) {
    const QString name = "P[PLAIN]";
    // Each case starts without the file, because a plain start appends and would otherwise keep
    // the previous case's bytes.
    QFile::remove(path(name));
    CaptureFile capture(dir());
    capture.start(name, "9600,N,8,1", kStart);
    capture.writeChunk(name, c.noEcr, c.text);
    // Both tags are stripped whatever the side flag. No close is made, so no trailer is expected;
    // "xTX:y" gives just "xy".
    EXPECT_EQ(contents(name), c.written) << c.text.constData();
  }
}

TEST_F(CaptureFileTest, LineBreaksInTheTrafficStayInsideTheTaggedLine) {
  CaptureFile capture(dir());
  capture.start("Breaks", "9600,N,8,1", kStart);
  capture.writeChunk("Breaks", 0, "OK\r\n");
  capture.writeChunk("Breaks", 1, "A\nB");
  capture.close(kEnd);
  // A chunk's own line breaks are kept, and the tag line still gets its CRLF, so "OK\r\n" ends in
  // two CRLFs.
  EXPECT_EQ(contents("Breaks"), kHeader + "RX:OK\r\n\r\nTX:A\nB\r\n" + kTrailer);
}

TEST_F(CaptureFileTest, TaggedStartReplacesTheFilePlainStartAppends) {
  put("Old", "earlier capture\r\n");
  put("Old[plain]", "earlier");
  CaptureFile capture(dir());
  capture.start("Old", "9600,N,8,1", kStart);
  capture.close(kEnd);
  // The earlier content is gone: a tagged start truncates.
  EXPECT_EQ(contents("Old"), kHeader + kTrailer);

  capture.start("Old[plain]", "9600,N,8,1", kStart);
  capture.writeChunk("Old[plain]", 1, "+new");
  capture.close(kEnd);
  // The earlier content stays and the new chunk follows it directly, with no header.
  EXPECT_EQ(contents("Old[plain]"), "earlier+new" + kTrailer);
}

TEST_F(CaptureFileTest, CommitMovesTheCaptureToTheNewName) {
  put("Second", "prior\r\n");
  CaptureFile capture(dir());
  capture.start("First", "9600,N,8,1", kStart);
  capture.writeChunk("First", 1, "A");
  // The capture moves to Second: First keeps what it had and gets no trailer. Second's prior
  // content stays, and no header is added.
  capture.commit("Second");
  EXPECT_EQ(capture.openPath(), path("Second"));
  capture.writeChunk("Second", 0, "B");
  capture.close(kEnd);
  EXPECT_EQ(contents("First"), kHeader + "TX:A\r\n");
  EXPECT_EQ(contents("Second"), "prior\r\nRX:B\r\n" + kTrailer);
}

TEST_F(CaptureFileTest, CommitUnderTheSameNameKeepsWritingThere) {
  CaptureFile capture(dir());
  capture.start("Same", "9600,N,8,1", kStart);
  capture.writeChunk("Same", 1, "A");
  // Committing to the name already open changes nothing: no second header and no truncation.
  capture.commit("Same");
  capture.writeChunk("Same", 1, "B");
  capture.close(kEnd);
  EXPECT_EQ(contents("Same"), kHeader + "TX:A\r\nTX:B\r\n" + kTrailer);
}

TEST_F(CaptureFileTest, CommitNeverReopensUnderAnUnusableName) {
  ASSERT_TRUE(QDir(dir()).mkdir("sub"));
  CaptureFile capture(dir());
  capture.start("First", "9600,N,8,1", kStart);
  // A path into a subdirectory, blanks only, an empty name, and one holding a NUL: commit refuses
  // each one and stays on First.
  for (const QString &name :
       {QString("sub/Second"), QString("   "), QString(), QString("Nul") + QChar(u'\0') + "x"}) {
    capture.commit(name);
    EXPECT_EQ(capture.openPath(), path("First"));
  }
  capture.writeChunk("First", 1, "A");
  capture.close(kEnd);
  // sub exists, so a file there could have been created; its absence shows that the name was
  // refused before any open.
  EXPECT_FALSE(QFile::exists(path("sub/Second")));
  EXPECT_EQ(contents("First"), kHeader + "TX:A\r\n" + kTrailer);
}

TEST_F(CaptureFileTest, FailedReopenKeepsCapturingIntoTheOldFile) {
  // A directory at Blocked.TXT makes the open fail for a name that is otherwise usable.
  ASSERT_TRUE(QDir(dir()).mkdir("Blocked.TXT"));
  CaptureFile capture(dir());
  capture.start("First", "9600,N,8,1", kStart);
  capture.commit("Blocked");
  EXPECT_EQ(capture.openPath(), path("First"));
  // The chunk goes into First although it names Blocked: writes go to whatever file is open.
  capture.writeChunk("Blocked", 1, "A");
  capture.commit("Third"); // a later tick that can open moves on
  capture.writeChunk("Third", 0, "B");
  capture.close(kEnd);
  // First gets no trailer, because the move to Third closed it.
  EXPECT_EQ(contents("First"), kHeader + "TX:A\r\n");
  EXPECT_EQ(contents("Third"), "RX:B\r\n" + kTrailer);
}

TEST_F(CaptureFileTest, FailedStartWritesNothingUntilACommitOpens) {
  ASSERT_TRUE(QDir(dir()).mkdir("Busy.TXT"));
  CaptureFile capture(dir());
  // The start fails on the directory, yet the capture still counts as running without a file, so
  // chunks are dropped until a commit opens one.
  capture.start("Busy", "9600,N,8,1", kStart);
  EXPECT_FALSE(capture.isOpen());
  EXPECT_TRUE(capture.openPath().isEmpty());
  capture.writeChunk("Busy", 1, "lost");
  capture.commit("Later");
  ASSERT_TRUE(capture.isOpen());
  capture.writeChunk("Later", 1, "kept");
  capture.close(kEnd);
  // A file opened by commit gets no header, only the lines and, at close, the trailer.
  EXPECT_EQ(contents("Later"), "TX:kept\r\n" + kTrailer);
}

TEST_F(CaptureFileTest, NothingHappensWithoutARunningCapture) {
  CaptureFile capture(dir());
  capture.writeChunk("Idle", 1, "A");
  // Before any start, commit opens nothing.
  capture.commit("Idle");
  capture.close(kEnd);
  EXPECT_FALSE(capture.isOpen());
  EXPECT_FALSE(QFile::exists(path("Idle")));

  capture.start("Done", "9600,N,8,1", kStart);
  capture.close(kEnd);
  capture.commit("Done"); // a tick after the stop must not reopen
  capture.writeChunk("Done", 1, "late");
  EXPECT_FALSE(capture.isOpen());
  EXPECT_EQ(contents("Done"), kHeader + kTrailer);
}

TEST_F(CaptureFileTest, SymbolicLinksAtTheCapturePathAreNeverWrittenThrough) {
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const QString target = outside.path() + "/target.txt";
  const QString missing = outside.path() + "/missing.txt";
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
  }
  // Two links stand at plain names, where an append open would write into the target or create the
  // missing file. The third stands at a tagged name.
  ASSERT_TRUE(QFile::link(target, path("Log[PLAIN]")));
  ASSERT_TRUE(QFile::link(missing, path("Gone[PLAIN]")));
  ASSERT_TRUE(QFile::link(target, path("Second")));

  CaptureFile capture(dir());
  for (const char *name : {"Log[PLAIN]", "Gone[PLAIN]"}) {
    SCOPED_TRACE(name);
    capture.start(name, "9600,N,8,1", kStart);
    EXPECT_FALSE(capture.isOpen());
    capture.writeChunk(name, 1, "ATZ");
    capture.close(kEnd);
  }
  // A tagged start replaces the link by a file of its own.
  capture.start("Second", "9600,N,8,1", kStart);
  ASSERT_TRUE(capture.isOpen());
  EXPECT_FALSE(QFileInfo(path("Second")).isSymLink());
  capture.close(kEnd);

  // The reopen of a running capture refuses a link that appeared meanwhile.
  capture.start("First", "9600,N,8,1", kStart);
  // This link appears after the capture started, so commit must not follow it.
  ASSERT_TRUE(QFile::link(target, path("Third")));
  capture.commit("Third");
  EXPECT_EQ(capture.openPath(), path("First"));
  ASSERT_TRUE(QFile::remove(path("First")));
  ASSERT_TRUE(QFile::link(target, path("First")));
  // The open file's own path now holds a link. Committing to it keeps openPath on First, yet the
  // ATZ written next never reaches the target.
  capture.commit("First");
  EXPECT_EQ(capture.openPath(), path("First"));
  capture.writeChunk("First", 1, "ATZ");
  capture.close(kEnd);

  // The target keeps its 8 bytes and its text, and the dangling link never created its file.
  EXPECT_EQ(QFile(target).size(), 8);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "precious");
  EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(CaptureFileTest, WhatIsNoRegularFileIsNotOpened) {
  // Opening a FIFO for writing with no reader would block; the capture must refuse it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("Pipe[plain]")).constData(), 0600), 0);
  CaptureFile capture(dir());
  // A FIFO without a reader must not hold the program.
  capture.start("Pipe[plain]", "9600,N,8,1", kStart);
  EXPECT_FALSE(capture.isOpen());
  capture.close(kEnd);
}

// A full disk ends the capture with its reason; the file keeps every whole
// line (or whole chunk, plain) written before, and nothing of the one that
// did not fit, nor a trailer glued to it.
TEST_F(CaptureFileTest, AFullDiskEndsTheCaptureAfterTheLastWholeLine) {
  struct Case {
    QString name;
    QByteArray header;
    QByteArray unit; // what one chunk puts on the file
  };
  const QByteArray text(700, 'A');
  const Case cases[] = {{"Tagged", kHeader, "TX:" + text + "\r\n"}, {"Plain[plain]", {}, text}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // mount is given the folder and 64 * 1024. If mounting is not possible here, the case is
    // skipped rather than failed.
    SmallDisk disk;
    if (!disk.mount(folder.path(), 64 * 1024))
      GTEST_SKIP() << "cannot mount a small file system: " << disk.error().toStdString();
    const QString file = folder.path() + "/" + c.name + ".TXT";
    CaptureFile capture(folder.path() + "/");
    capture.start(c.name, "9600,N,8,1", kStart);
    ASSERT_TRUE(capture.isOpen());
    int chunks = 0;
    // Writes 700-byte chunks until failed() reports. The 1000 cap ends the loop if the disk never
    // fills.
    while (!capture.failed() && chunks < 1000) {
      capture.writeChunk(c.name, 1, text);
      ++chunks;
    }
    ASSERT_TRUE(capture.failed());
    EXPECT_FALSE(capture.isOpen());
    // The error names the full file path and holds the system's text for ENOSPC.
    EXPECT_TRUE(capture.error().startsWith(file)) << capture.error().toStdString();
    EXPECT_TRUE(capture.error().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << capture.error().toStdString();
    // Nothing more goes anywhere, the trailer included.
    capture.writeChunk(c.name, 1, "late");
    capture.commit(c.name);
    capture.close(kEnd);
    EXPECT_FALSE(capture.isOpen());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // chunks also counts the write that failed, so chunks - 1 whole units are on disk. For a
    // tagged capture each unit is TX:, 700 A's and CRLF after the header.
    EXPECT_EQ(written.readAll(), c.header + c.unit.repeated(chunks - 1));
  }
}

// A capture that one monitor writes is locked: another capture (another
// monitor's, or this one's) under that name neither truncates it nor writes
// into it, and gets the reason.
TEST_F(CaptureFileTest, ACaptureThatIsBeingWrittenIsNeverTakenOver) {
  for (const QString &name : {QString("Held"), QString("Held[plain]")}) {
    SCOPED_TRACE(name.toStdString());
    CaptureFile first(dir());
    first.start(name, "9600,N,8,1", kStart);
    ASSERT_TRUE(first.isOpen());
    first.writeChunk(name, 1, "one");
    // A snapshot after the first write; the refused second start must leave exactly these bytes.
    const QByteArray before = contents(name);
    CaptureFile second(dir());
    second.start(name, "9600,N,8,1", kStart);
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(second.error().contains("another running monitor")) << second.error().toStdString();
    second.writeChunk(name, 0, "intruder");
    second.close(kEnd);
    EXPECT_EQ(contents(name), before);
    // The first goes on writing where it was, also through its reopens.
    first.commit(name);
    EXPECT_EQ(first.openPath(), path(name));
    first.writeChunk(name, 1, "two");
    first.close(kEnd);
    // isPlain decides which form the added "two" takes.
    EXPECT_EQ(contents(name),
              before + (CaptureFile::isPlain(name) ? "two" : "TX:two\r\n") + kTrailer);
    // Once the first is done, the name is free again.
    second.start(name, "9600,N,8,1", kStart);
    EXPECT_TRUE(second.isOpen());
    second.close(kEnd);
  }
}

TEST(CaptureFileNames, PlainModeAndUsableNames) {
  struct Case {
    QString name;
    bool plain;
    bool usable;
  };
  // "[PLAIN" with no closing bracket is not plain. Blank, empty, slash-holding and "../" names are
  // unusable, while spaces around other text are allowed.
  const std::vector<Case> cases = {
      {"Capture_file", false, true}, {"Log[plain]", true, true}, {"a[PlAiN]b", true, true},
      {"[PLAIN", false, true},       {"  ", false, false},       {"", false, false},
      {"a/b", false, false},         {"../up", false, false},    {" x ", false, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CaptureFile::isPlain(c.name), c.plain) << c.name.toStdString();
    EXPECT_EQ(CaptureFile::isUsableName(c.name), c.usable) << c.name.toStdString();
  }
  // pathFor is the directory string, the name and ".TXT", joined as given.
  EXPECT_EQ(CaptureFile("/cfg/").pathFor("Log[plain]"), QString("/cfg/Log[plain].TXT"));
}

} // namespace
