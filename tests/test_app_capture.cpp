#include "appfixture.h"
#include "capturecontrol.h"
#include "capturefile.h"
#include "rawread.h"
#include "smalldisk.h"
#include "tablegrid.h"
#include "userinput.h"
#include "windowpart.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cstring>

namespace {

class CaptureTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
    part<QPushButton>(top.get(), "MODE_CLEAR")->click();
  }

  QByteArray read(const QString &name) {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  const QString dateTime = R"(\d\d/\d\d/\d{4}  TIME: \d\d:\d\d:\d\d)";
  const QString hyphens = QString(48, '-');
};

TEST_F(CaptureTest, TaggedCaptureOfTheAtzExample) {
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_TRUE(top->capture()->CAPTURE_ON());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].first, "Capture Serial Port activity");
  EXPECT_EQ(messages[0].second, "Capture Serial Port activity to: " + path("Capture_file.TXT"));
  top->SHOW_NO(1, "ATZ");
  top->SHOW_NO(0, "OK");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_FALSE(top->capture()->CAPTURE_ON());
  const QRegularExpression whole("^CONFIG: 9600,N,8,1\r\n  DATE: " + dateTime + "\r\n" + hyphens +
                                 "\r\nTX:ATZ\r\nRX:OK\r\n\\[END CAPTURE\\] DATE: " + dateTime +
                                 "\r\n" + hyphens + "\r\n$");
  const QString content = QString::fromLatin1(read("Capture_file.TXT"));
  EXPECT_TRUE(whole.match(content).hasMatch()) << content.toStdString();
}

TEST_F(CaptureTest, PlainCaptureWritesChunksBackToBack) {
  part<QLineEdit>(m, "CAPTURE")->setText("Log[plain]");
  QFile old(path("Log[plain].TXT"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("before|");
  old.close();
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  top->SHOW_NO(1, "AB");
  top->SHOW_NO(0, "xTX:y");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  const QRegularExpression whole("^before\\|ABxy\\[END CAPTURE\\] DATE: " + dateTime + "\r\n" +
                                 hyphens + "\r\n$");
  const QString content = QString::fromLatin1(read("Log[plain].TXT"));
  EXPECT_TRUE(whole.match(content).hasMatch()) << content.toStdString();
}

// The relay forwards on a thread of its own: what it forwarded before the
// end, but the windows had not taken in yet, is still captured.
TEST_F(CaptureTest, WhatWasForwardedBeforeTheEndIsCaptured) {
  connectDevice();
  openApplication();
  part<QLineEdit>(m, "CAPTURE")->setText("End[plain]");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  ASSERT_TRUE(device->writeAll("LASTWORDS"));
  // Read by the application without letting the windows run: the relay has
  // forwarded it, and its report waits in the windows' queue.
  ASSERT_EQ(readWithoutEvents(app->fd(), 9), "LASTWORDS");
  top->unload();
  EXPECT_TRUE(read("End[plain].TXT").startsWith("LASTWORDS[END CAPTURE]"))
      << read("End[plain].TXT").toStdString();
}

// A capture asked for on the command line starts once the ports are open:
// what the relay took before then, and the windows have not taken in yet,
// belongs to it. The message box that says so comes afterwards.
TEST_F(CaptureTest, ACaptureStartedAfterTheLoadTakesWhatIsStillOnItsWay) {
  connectDevice();
  openApplication();
  ASSERT_TRUE(device->writeAll("EARLY"));
  ASSERT_EQ(readWithoutEvents(app->fd(), 5), "EARLY");
  top->startCapture("Start[plain]");
  EXPECT_TRUE(top->capture()->CAPTURE_ON());
  EXPECT_TRUE(messages.isEmpty());
  ASSERT_TRUE(waitFor([&] { return messages.size() == 1; }));
  settle();
  top->unload();
  EXPECT_TRUE(read("Start[plain].TXT").startsWith("EARLY[END CAPTURE]"))
      << read("Start[plain].TXT").toStdString();
}

TEST_F(CaptureTest, LineBreaksStayInsideATaggedLine) {
  top->grid()->write(65, "[A]\r\n");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  top->SHOW_NO(0, "A\nB");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_TRUE(read("Capture_file.TXT").contains(hyphens.toLatin1() + "\r\nRX:[A]\r\n\nB\r\n"));
}

TEST_F(CaptureTest, RenamingDuringACaptureMovesItAtTheNextCommit) {
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  top->SHOW_NO(1, "one");
  part<QLineEdit>(m, "CAPTURE")->setText("second");
  top->capture()->commitTick();
  top->SHOW_NO(1, "two");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  const QByteArray first = read("Capture_file.TXT");
  EXPECT_TRUE(first.endsWith("TX:one\r\n"));
  const QByteArray second = read("second.TXT");
  EXPECT_TRUE(second.startsWith("TX:two\r\n[END CAPTURE]")) << second.toStdString();
}

TEST_F(CaptureTest, BlankNameDoesNothingAndBlocksTheStop) {
  part<QLineEdit>(m, "CAPTURE")->setText("   ");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_FALSE(top->capture()->CAPTURE_ON());
  EXPECT_TRUE(messages.isEmpty());
  part<QLineEdit>(m, "CAPTURE")->setText("real");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  part<QLineEdit>(m, "CAPTURE")->setText(" ");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_TRUE(top->capture()->CAPTURE_ON());
  part<QLineEdit>(m, "CAPTURE")->setText("real");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_FALSE(top->capture()->CAPTURE_ON());
}

TEST_F(CaptureTest, NameWithASlashStartsNothingAndWritesNowhere) {
  const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
  part<QLineEdit>(m, "CAPTURE")->setText("../escape");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_FALSE(top->capture()->CAPTURE_ON());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(QFile::exists(dir.path() + "/../escape.TXT"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), before);
  // Renamed into one during a capture: the commit tick never reopens under it.
  part<QLineEdit>(m, "CAPTURE")->setText("ok");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  part<QLineEdit>(m, "CAPTURE")->setText("sub/inner");
  top->capture()->commitTick();
  top->SHOW_NO(0, "kept");
  EXPECT_TRUE(read("ok.TXT").endsWith("RX:kept\r\n"));
}

TEST_F(CaptureTest, DotIsRefusedAndTheTooltipFollowsTheName) {
  UserInput::typeOver(part<QLineEdit>(m, "CAPTURE"), "a.b");
  EXPECT_EQ(part<QLineEdit>(m, "CAPTURE")->text(), "ab");
  EXPECT_EQ(part<QPushButton>(m, "BOUT_CAPTURE")->toolTip(), path("ab.TXT"));
}

TEST_F(CaptureTest, NameBoxColourFollowsTheCapture) {
  EXPECT_TRUE(part<QLineEdit>(m, "CAPTURE")->styleSheet().contains("#ff0000"));
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_TRUE(part<QLineEdit>(m, "CAPTURE")->styleSheet().contains("#00ff00"));
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_TRUE(part<QLineEdit>(m, "CAPTURE")->styleSheet().contains("#ff0000"));
}

// A capture file that another running monitor writes is left alone, and the
// box that announces the capture says why nothing is written.
TEST_F(CaptureTest, ACaptureFileAnotherMonitorWritesIsLeftAloneAndTheBoxSaysSo) {
  CaptureFile other(dir.path() + "/");
  other.start("Capture_file", "9600,N,8,1", QDateTime::currentDateTime());
  ASSERT_TRUE(other.isOpen());
  other.writeChunk("Capture_file", 1, "theirs");
  const QByteArray before = read("Capture_file.TXT");
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].second, "Capture Serial Port activity to: " + path("Capture_file.TXT") +
                                    "\n\nNothing is written for now: " + path("Capture_file.TXT") +
                                    ": another running monitor is writing it");
  top->SHOW_NO(0, "ours");
  EXPECT_EQ(read("Capture_file.TXT"), before);
}

// The folder is a small file system that fills up.
class FullDiskCaptureTest : public AppFixture {
protected:
  SmallDisk disk;
};

// A full disk ends the capture: the window says so in a box with the reason,
// the name box turns red, and the file ends after its last whole line.
TEST_F(FullDiskCaptureTest, AFullDiskEndsTheCaptureWithABox) {
  if (!disk.mount(dir.path(), 128 * 1024))
    GTEST_SKIP() << "cannot mount a small file system: " << disk.error().toStdString();
  start();
  part<QPushButton>(top.get(), "MODE_CLEAR")->click();
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  ASSERT_TRUE(top->capture()->CAPTURE_ON());
  ASSERT_EQ(messages.size(), 1);
  const QByteArray text(600, 'Z');
  for (int i = 0; i < 1000 && top->capture()->CAPTURE_ON(); ++i)
    top->SHOW_NO(0, text);
  EXPECT_FALSE(top->capture()->CAPTURE_ON());
  ASSERT_TRUE(waitFor([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages[1].first, "Capture Serial Port activity");
  EXPECT_EQ(messages[1].second, "The capture has stopped: " + path("Capture_file.TXT") + ": " +
                                    QString::fromLocal8Bit(std::strerror(ENOSPC)));
  EXPECT_TRUE(part<QLineEdit>(m, "CAPTURE")->styleSheet().contains("#ff0000"));
  QFile file(path("Capture_file.TXT"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray content = file.readAll();
  EXPECT_TRUE(content.endsWith("RX:" + text + "\r\n")) << content.right(20).toStdString();
  // A click now starts a new capture, as after any stop.
  part<QPushButton>(m, "BOUT_CAPTURE")->click();
  EXPECT_TRUE(top->capture()->CAPTURE_ON());
}

} // namespace
