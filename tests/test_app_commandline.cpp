// The real program's command line: what it prints, the folder it works in,
// a capture begun at start-up, and a start with no display at all.

#include "startoptions.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Ran {
  int status = -1;
  QString out;
  QString err;
};

// Runs the program to its end with `env` (the test's environment when empty).
Ran runToEnd(const QStringList &args, const QProcessEnvironment &env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(OSTREL_PROGRAM), args);
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

QProcessEnvironment offscreen() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

TEST(CommandLine, HelpVersionAndMistakesPrintAndEndWithoutAnyDisplay) {
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    bare.remove(name);
  struct Case {
    QStringList args;
    int status;
    QString inOut, inErr;
  };
  const Case cases[] = {
      {{"--help"}, 0, "--dir <folder>", ""},
      {{"-h"}, 0, "--capture <name>", ""},
      {{"--version"}, 0, QString("ostrel-monitor %1").arg(OSTREL_VERSION), ""},
      {{"--frobnicate"}, 1, "", "frobnicate"},
      {{"--dir", "/nonexistent-folder"}, 1, "", "no such folder"},
      {{}, 1, "", "no display found"},
      {{"--capture", "Session"}, 1, "", "no display found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Ran ran = runToEnd(c.args, bare);
    EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.contains(c.inOut)) << ran.out.toStdString();
    EXPECT_TRUE(ran.err.contains(c.inErr)) << ran.err.toStdString();
  }
}

TEST(CommandLine, WithoutADisplayTheMessageSaysHowToRunWithoutWindows) {
  QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    bare.remove(name);
  QTemporaryDir cwd;
  ASSERT_TRUE(cwd.isValid());
  const Ran ran = runToEnd({"--dir", cwd.path()}, bare);
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
  // One line, ended: no display, and the way to run without one.
  EXPECT_EQ(ran.err.count('\n'), 1) << ran.err.toStdString();
  EXPECT_TRUE(ran.err.endsWith('\n'));
  EXPECT_TRUE(ran.err.contains("no display found")) << ran.err.toStdString();
  EXPECT_TRUE(ran.err.contains("--headless")) << ran.err.toStdString();
  EXPECT_FALSE(ran.err.contains("xvfb")) << ran.err.toStdString();
  // Nothing was started in the folder.
  EXPECT_FALSE(QFileInfo::exists(cwd.path() + "/COM1"));
}

TEST(StartOptions, HeadlessAndTimestampsAreReadFromTheCommandLine) {
  const QProcessEnvironment env;
  struct Case {
    QStringList args;
    bool headless;
    bool timestamps;
  };
  const Case cases[] = {
      {{"ostrel-monitor"}, false, false},
      {{"ostrel-monitor", "--headless"}, true, false},
      {{"ostrel-monitor", "--capture", "Log", "--headless"}, true, false},
      {{"ostrel-monitor", "--timestamps"}, false, true},
      {{"ostrel-monitor", "--headless", "--timestamps"}, true, true},
  };
  for (const Case &c : cases) {
    const StartOptions o = StartOptions::parse(c.args, env);
    EXPECT_EQ(o.action, StartOptions::Action::Run) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.headless, c.headless) << c.args.join(' ').toStdString();
    EXPECT_EQ(o.timestamps, c.timestamps) << c.args.join(' ').toStdString();
  }
  EXPECT_TRUE(StartOptions::parse({"ostrel-monitor", "--help"}, env).text.contains("--headless"));
}

// Starts the program in `cwd` with `args` and answers once `link` exists;
// then ends it with SIGTERM.
class Started {
public:
  Started(const QString &cwd, const QStringList &args, const QProcessEnvironment &env) {
    m_p.setProcessEnvironment(env);
    m_p.setWorkingDirectory(cwd);
    m_p.setProcessChannelMode(QProcess::ForwardedChannels);
    m_p.start(QStringLiteral(OSTREL_PROGRAM), args);
  }
  ~Started() {
    if (m_p.state() != QProcess::NotRunning) {
      m_p.kill();
      m_p.waitForFinished();
    }
  }
  bool ends() {
    m_p.terminate();
    return m_p.waitForFinished(10000) && m_p.exitCode() == 0;
  }

private:
  QProcess m_p;
};

bool appears(const QString &link) {
  return waitFor([&] { return QFileInfo(link).isSymLink(); }, 20000);
}

TEST(CommandLine, TheFolderIsTheOneAskedFor) {
  QTemporaryDir cwd, other, home;
  ASSERT_TRUE(cwd.isValid() && other.isValid() && home.isValid());
  QProcessEnvironment xdg = offscreen();
  xdg.insert("XDG_DATA_HOME", home.path() + "/data");
  QProcessEnvironment noXdg = offscreen();
  noXdg.remove("XDG_DATA_HOME");
  noXdg.insert("HOME", home.path());
  struct Case {
    const char *what;
    QStringList args;
    QProcessEnvironment env;
    QString folder;
  };
  const Case cases[] = {
      {"current folder", {}, offscreen(), cwd.path()},
      {"--dir", {"--dir", other.path()}, offscreen(), other.path()},
      {"desktop start", {"--user-folder"}, xdg, home.path() + "/data/ostrel-monitor"},
      {"desktop start without XDG_DATA_HOME",
       {"--user-folder"},
       noXdg,
       home.path() + "/.local/share/ostrel-monitor"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Started program(cwd.path(), c.args, c.env);
    ASSERT_TRUE(appears(c.folder + "/COM1"));
    if (c.folder != cwd.path()) {
      EXPECT_FALSE(QFileInfo::exists(cwd.path() + "/COM1"));
    }
    EXPECT_TRUE(program.ends());
    EXPECT_FALSE(QFileInfo(c.folder + "/COM1").isSymLink());
  }
}

TEST(CommandLine, CaptureStartsAtStartUpAndGetsItsTrailerOnSigterm) {
  QTemporaryDir cwd;
  ASSERT_TRUE(cwd.isValid());
  Started program(cwd.path(), {"--capture", "Session"}, offscreen());
  const QString file = cwd.path() + "/Session.TXT";
  ASSERT_TRUE(waitFor([&] { return QFileInfo(file).size() > 0; }, 20000));
  EXPECT_TRUE(program.ends());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray content = f.readAll();
  EXPECT_TRUE(content.startsWith("CONFIG: 9600,N,8,1\r\n")) << content.toStdString();
  EXPECT_TRUE(content.contains("[END CAPTURE] DATE: ")) << content.toStdString();
}

TEST(StartOptions, DisplayIsFoundWhereThePlatformCanReachOne) {
  struct Case {
    QString platform, display, wayland;
    bool available;
  };
  const Case cases[] = {
      {"", "", "", false},
      {"", ":0", "", true},
      {"", "", "wayland-0", true},
      {"xcb", "", "wayland-0", false},
      {"xcb", ":1", "", true},
      {"wayland", ":0", "", false},
      {"offscreen", "", "", true},
      {"xcb;wayland", "", "wayland-0", true},
      {"xcb;wayland", "", "", false},
  };
  for (const Case &c : cases) {
    QProcessEnvironment env;
    if (!c.platform.isEmpty())
      env.insert("QT_QPA_PLATFORM", c.platform);
    if (!c.display.isEmpty())
      env.insert("DISPLAY", c.display);
    if (!c.wayland.isEmpty())
      env.insert("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(StartOptions::displayAvailable(env), c.available)
        << c.platform.toStdString() << "|" << c.display.toStdString() << "|"
        << c.wayland.toStdString();
  }
}

} // namespace
