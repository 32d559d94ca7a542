// What the program without windows says on standard error: each side's
// state once per change with its reason, what the application does in plain
// words, and nothing of ports a refused start is about to close again.

#include "configfile.h"
#include "headlessrun.h"
#include "presets.h"
#include "ptypair.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

int occurrences(const QString &text, const QString &part) {
  return int(text.count(part));
}

TEST(HeadlessLines, EachSideStateIsToldOnceWithItsReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString missing = dir.path() + "/no-such-device";
  ASSERT_TRUE(ConfigFile::save(dir.path() + "/Default.CFG", Presets::ascii2(),
                               {"9600", "None", "8", "1", missing, "COM1"}));
  HeadlessRun run(dir.path(), {});
  const QString failure =
      "device side: ERROR: " + missing + ": " + QString::fromLocal8Bit(std::strerror(ENOENT));
  EXPECT_TRUE(run.waitForError("virtual side: PORT OPEN")) << run.errors().toStdString();
  EXPECT_TRUE(run.waitForError(failure)) << run.errors().toStdString();
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0) << run.errors().toStdString();
  // The failure once, saying that the device is waited for.
  EXPECT_EQ(occurrences(run.errors(), std::strerror(ENOENT)), 1) << run.errors().toStdString();
  EXPECT_TRUE(run.errors().contains(failure + "; waiting for " + missing + " to appear\n"))
      << run.errors().toStdString();
}

// The application opening, setting and closing the port is its story, not a
// failure of the monitor's: no "PORT CLOSE" line tells it.
TEST(HeadlessLines, WhatTheApplicationDoesIsToldInPlainWords) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  HeadlessRun run(dir.path(), {"--device", device.slavePath()});
  ASSERT_TRUE(run.waitForError("virtual port at")) << run.errors().toStdString();
  const QString opened = "virtual side: the application opened the port\n";
  const QString set = "virtual side: the application set the line to 19200,N,8,2\n";
  const QString closed =
      "virtual side: the application closed the port; waiting for it to open the port again\n";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TestTty application = TestTty::openPath(dir.path() + "/COM1");
    ASSERT_TRUE(application.isValid());
    ASSERT_TRUE(waitFor([&] { return occurrences(run.errors(), opened) == round + 1; }, 20000))
        << run.errors().toStdString();
    ASSERT_TRUE(application.setBaudAndStopBits(19200, true));
    ASSERT_TRUE(run.waitForError(set)) << run.errors().toStdString();
    application.close();
    ASSERT_TRUE(waitFor([&] { return occurrences(run.errors(), closed) == round + 1; }, 20000))
        << run.errors().toStdString();
  }
  run.terminate();
  EXPECT_EQ(run.waitForExit(), 0) << run.errors().toStdString();
  const QString errors = run.errors();
  EXPECT_EQ(occurrences(errors, set), 1) << "the same line again is no news\n"
                                         << errors.toStdString();
  EXPECT_FALSE(errors.contains("virtual side: PORT CLOSE")) << errors.toStdString();
  EXPECT_EQ(occurrences(errors, "device side: PORT OPEN"), 1) << errors.toStdString();
}

// A start that is refused ends with the reason alone, naming what is in the
// way: no link is announced and no side is told open, since both close again
// at once.
TEST(HeadlessLines, ARefusedStartSaysOnlyWhy) {
  struct Case {
    const char *what;
    const char *inTheWay;
    bool isFile; // a plain file, else a folder
    const char *option;
    const char *line;
  };
  const Case cases[] = {
      {"capture", "Busy.TXT", false, "Busy", "ostrel-monitor: no capture: "},
      {"link", "COM1", true, nullptr,
       "ostrel-monitor: no virtual port: DIR/COM1: exists and is not the monitor's own link\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestTty device = TestTty::createPair();
    ASSERT_TRUE(device.isValid());
    if (c.isFile) {
      QFile file(dir.path() + "/" + c.inTheWay);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    } else {
      ASSERT_TRUE(QDir(dir.path()).mkdir(c.inTheWay));
    }
    QStringList args = {"--device", device.slavePath()};
    if (c.option)
      args << "--capture" << c.option;
    HeadlessRun run(dir.path(), args);
    EXPECT_EQ(run.waitForExit(), 1) << run.errors().toStdString();
    const QString errors = run.errors();
    EXPECT_TRUE(errors.startsWith(QString(c.line).replace("DIR", dir.path())))
        << errors.toStdString();
    EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
  }
}

} // namespace
