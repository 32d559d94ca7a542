// What users hand the real program to replay: what is no recording is
// refused at once, naming the file, and a recording written by hand (other
// time forms, a line that does not read) plays, with that line told once.

#include "exchangescript.h"
#include "headlessrun.h"
#include "randombytes.h"
#include "waitfor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A FIFO nobody writes to would hold an open that waits; a device such as
// /dev/zero would be read without end. Either kept the program from its
// signals, so that only SIGKILL ended it.
TEST(ReplayInput, WhatIsNoRecordingIsRefusedAtOnceNamingTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fifo = dir.filePath("fifo.jsonl");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString noise = dir.filePath("noise.jsonl");
  writeFile(noise, randomBytes(1 << 20, 5));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jsonl"));
  struct Case {
    QString file;
    QString reason;
  } cases[] = {
      {fifo, "cannot read " + fifo + ": not a regular file but a FIFO"},
      {noise, noise + ": no recording header in the first line (read: \""},
      {"/dev/zero", "cannot read /dev/zero: not a regular file but a device"},
      {dir.filePath("folder.jsonl"),
       "cannot read " + dir.filePath("folder.jsonl") + ": not a regular file but a folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    QElapsedTimer clock;
    clock.start();
    HeadlessRun run(dir.path(), {"--replay", c.file});
    EXPECT_EQ(run.waitForExit(5000), 1) << run.errors().toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(run.errors().contains("ostrel-monitor: --replay: " + c.reason))
        << run.errors().toStdString();
  }
}

// Written by hand, as a user might: times in other ISO 8601 forms, a line
// that does not read, and the end record.
const char *const kHandWritten =
    R"({"t":"2026-12-17T10:00:00Z","type":"recording","program":"by hand"}
{"t":"2026-12-17T10:00:00.1Z","type":"data","side":"app","hex":"50494E47"}
{"t":"17/12/2026 10:00:00.12","type":"open"}
{"t":"2026-12-17T10:00:00.150+00:00","type":"data","side":"device","hex":"504F4E47"}
{"t":"2026-12-17T10:00:00.200000Z","type":"end"}
)";

TEST(ReplayInput, AHandWrittenRecordingPlaysAndItsBadLineIsToldOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString script = dir.filePath("hand.jsonl");
  writeFile(script, kHandWritten);
  HeadlessRun run(dir.path(), {"--replay", script});
  ASSERT_TRUE(run.waitForError("virtual port at")) << run.errors().toStdString();
  const QString note = "ostrel-monitor: replay: " + script +
                       ": 1 line not understood passed over (the first: no valid \"t\"";
  EXPECT_TRUE(run.errors().contains(note)) << run.errors().toStdString();

  QProcess application;
  application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  application.start("python3", {"-c", kExchangeScript, dir.filePath("COM1"), "50494e47", "4"});
  ASSERT_TRUE(waitFor([&] { return application.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(application.readAllStandardOutput().trimmed(), "504f4e47");
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0) << run.errors().toStdString();
  EXPECT_EQ(run.errors().count("replay:"), 1) << run.errors().toStdString();
}

} // namespace
