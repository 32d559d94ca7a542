// Names given at start that carry the time of the start: a service restarted
// by its manager with the same command line never writes over the last
// run's capture or recording.

#include "headlessrun.h"
#include "ptypair.h"
#include "startoptions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

TEST(StartOptions, TheTimeFieldsOfCaptureAndRecordAreTheStartsTime) {
  struct Case {
    QStringList args;
    const char *capture; // with the start's time as "yyyyMMdd-HHmmss" in place of WHEN
    const char *record;  // likewise
    const char *mistake; // the words of a refusal, or null
  };
  const Case cases[] = {
      {{"--capture", "bench-%Y%m%d-%H%M%S"}, "bench-WHEN", "", nullptr},
      {{"--capture", "plain"}, "plain", "", nullptr},
      {{"--record", "/tmp/run-%Y%m%d-%H%M%S.jsonl"}, "", "/tmp/run-WHEN.jsonl", nullptr},
      {{"--capture", "cap%q"}, "", "", "--capture: \"cap%q\" holds a %-field other than"},
      {{"--record", "rec-%"}, "", "", "--record: \"rec-%\" holds a %-field other than"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const StartOptions o =
        StartOptions::parse(QStringList{"ostrel-monitor", "--headless"} + c.args, {});
    if (c.mistake) {
      EXPECT_EQ(o.action, StartOptions::Action::Fail);
      EXPECT_TRUE(o.text.contains(c.mistake)) << o.text.toStdString();
      continue;
    }
    ASSERT_EQ(o.action, StartOptions::Action::Run) << o.text.toStdString();
    const QString when = o.started.toString("yyyyMMdd-HHmmss");
    EXPECT_EQ(o.capture, QString(c.capture).replace("WHEN", when));
    EXPECT_EQ(o.record, QString(c.record).replace("WHEN", when));
  }
}

// Two runs in different seconds, the same command line: two captures.
TEST(CommandLine, ARestartedRunLeavesThePreviousCaptureAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  const QStringList args = {"--device", device.slavePath(), "--capture", "bench-%Y%m%d-%H%M%S"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const QDateTime before = QDateTime::currentDateTime();
    HeadlessRun monitor(dir.path(), args);
    ASSERT_TRUE(monitor.waitForError("virtual port at")) << monitor.errors().toStdString();
    monitor.terminate();
    EXPECT_EQ(monitor.waitForExit(), 0) << monitor.errors().toStdString();
    // The next run starts in another second, as a restart after a failure does.
    ASSERT_TRUE(waitFor([&] {
      return QDateTime::currentDateTime().toSecsSinceEpoch() > before.toSecsSinceEpoch() + 1;
    }));
  }
  const QStringList captures = QDir(dir.path()).entryList({"bench-*.TXT"}, QDir::Files);
  EXPECT_EQ(captures.size(), 2) << captures.join(' ').toStdString();
}

} // namespace
