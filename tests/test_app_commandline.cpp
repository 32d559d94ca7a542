// The real program's command line: what it prints, the folder it works in,
// a capture begun at start-up, and a start with no display at all.

#include "configfile.h"
#include "portdetails.h"
#include "presets.h"
#include "ptypair.h"
#include "runningmonitor.h"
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

// Runs the program to its end with `env`, in `cwd` when one is given.
Ran runToEnd(const QStringList &args, const QProcessEnvironment &env, const QString &cwd = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  if (!cwd.isEmpty())
    p.setWorkingDirectory(cwd);
  p.start(QStringLiteral(OSTREL_PROGRAM), args);
  // A run that outlasts 20 seconds is killed and waited for, so its output can still be read and
  // the check below turns its status into -1.
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
  }
  // Status -1 means no normal exit: killed here, crashed or ended by a signal; only a normal exit
  // passes the program's own code through.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

// Copies the test's own environment and forces Qt's offscreen platform, so the program can make
// its windows with no real display behind it.
QProcessEnvironment offscreen() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// The test's environment with no display of any kind.
TEST(CommandLine, HelpVersionAndMistakesPrintAndEndWithoutAnyDisplay) {
  const QProcessEnvironment bare = withoutDisplay();
  struct Case {
    QStringList args;
    int status;
    QString inOut, inErr;
  };
  // An empty inOut or inErr checks nothing, because every string contains the empty string; help
  // and version must answer on standard output with 0, and a start that needs windows (no
  // arguments, or --capture without --headless) must fail with 1 and "no display found".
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

// Even with a folder that exists, the missing display stops the program before it makes its COM1
// link there.
TEST(CommandLine, WithoutADisplayTheMessageSaysHowToRunWithoutWindows) {
  const QProcessEnvironment bare = withoutDisplay();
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
  // parse is given an empty environment, so these results depend on the arguments alone;
  // "--headless" after "--capture Log" counts as much as before it.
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
  // The help text must offer --headless, the option the no-display message points to.
  EXPECT_TRUE(StartOptions::parse({"ostrel-monitor", "--help"}, env).text.contains("--headless"));
}

// Starts the program in `cwd` with `args` and answers once `link` exists;
// then ends it with SIGTERM.
class Started {
public:
  // The program starts as soon as the object is built; its output goes straight to the test's own
  // output, so a failing start leaves its messages in the test log.
  Started(const QString &cwd, const QStringList &args, const QProcessEnvironment &env) {
    m_p.setProcessEnvironment(env);
    m_p.setWorkingDirectory(cwd);
    m_p.setProcessChannelMode(QProcess::ForwardedChannels);
    m_p.start(QStringLiteral(OSTREL_PROGRAM), args);
  }
  // If an ASSERT leaves the test early, the destructor still kills the program and reaps it, so no
  // monitor is left running between cases.
  ~Started() {
    if (m_p.state() != QProcess::NotRunning) {
      m_p.kill();
      m_p.waitForFinished();
    }
  }
  // terminate sends SIGTERM on Unix; true only when the program then ends within 10 seconds with
  // exit code 0, the path on which it ends its capture and removes its link.
  bool ends() {
    m_p.terminate();
    return m_p.waitForFinished(10000) && m_p.exitCode() == 0;
  }

private:
  QProcess m_p;
};

// The program counts as started once its COM1 symbolic link exists; waits up to 20 seconds for it.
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
  // Without --dir the program works in its current folder; --user-folder takes
  // XDG_DATA_HOME/ostrel-monitor, or HOME/.local/share/ostrel-monitor when XDG_DATA_HOME is unset,
  // as the noXdg environment shows.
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
    // Every case starts in cwd, so a link found only in the asked-for folder shows the program did
    // not also work in its current one.
    if (c.folder != cwd.path()) {
      EXPECT_FALSE(QFileInfo::exists(cwd.path() + "/COM1"));
    }
    EXPECT_TRUE(program.ends());
    // After a clean SIGTERM end the link must be gone, not left dangling for the next run.
    EXPECT_FALSE(QFileInfo(c.folder + "/COM1").isSymLink());
  }
}

TEST(CommandLine, CaptureStartsAtStartUpAndGetsItsTrailerOnSigterm) {
  QTemporaryDir cwd;
  ASSERT_TRUE(cwd.isValid());
  Started program(cwd.path(), {"--capture", "Session"}, offscreen());
  const QString file = cwd.path() + "/Session.TXT";
  // A non-empty Session.TXT shows the capture has begun and written its CONFIG header, so SIGTERM
  // arrives while it is running.
  ASSERT_TRUE(waitFor([&] { return QFileInfo(file).size() > 0; }, 20000));
  EXPECT_TRUE(program.ends());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray content = f.readAll();
  EXPECT_TRUE(content.startsWith("CONFIG: 9600,N,8,1\r\n")) << content.toStdString();
  // The trailer shows that SIGTERM went through the capture's normal end rather than cutting the
  // file off.
  EXPECT_TRUE(content.contains("[END CAPTURE] DATE: ")) << content.toStdString();
}

TEST(StartOptions, DisplayIsFoundWhereThePlatformCanReachOne) {
  struct Case {
    QString platform, display, wayland;
    bool available;
  };
  // With no platform set, either DISPLAY or WAYLAND_DISPLAY is enough; xcb needs DISPLAY, wayland
  // needs WAYLAND_DISPLAY, offscreen needs neither; for "xcb;wayland" one reachable entry is
  // enough, e.g. only WAYLAND_DISPLAY gives true and neither gives false.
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
    // A fresh empty environment for each case, so a display in the test's own environment cannot
    // make a false case pass.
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

// Every mistake ends the program with status 1 and a message that names the
// option and what it takes, before anything is opened, with or without a
// display.
TEST(CommandLine, EachOptionMistakeNamesTheOptionAndWhatItTakes) {
  const QProcessEnvironment bare = withoutDisplay();
  QTemporaryDir cwd;
  ASSERT_TRUE(cwd.isValid());
  struct Case {
    QStringList args;
    QStringList inErr;
  };
  const Case cases[] = {
      {{"--headless", "--line", "19200,X"}, {"--line", "'19200,X'", "parity N, E, O, M or S"}},
      {{"--headless", "--line", "0"}, {"--line", "a whole rate above 0"}},
      {{"--headless", "--line", "9600,N,9"}, {"--line", "data bits 4 to 8"}},
      {{"--headless", "--line", "9600,N,8,3"}, {"--line", "stop bits 1, 1.5 or 2"}},
      {{"--headless", "--line"}, {"--line", "BAUD[,PARITY[,DATA[,STOP]]]"}},
      {{"--headless", "--device", "COM0"}, {"--device", "'COM0'", "rfc2217://HOST:PORT"}},
      {{"--headless", "--device", "COM100"}, {"--device", "COM1 to COM99"}},
      {{"--headless", "--device", "ttyUSB0"}, {"--device", "starting with /"}},
      {{"--headless", "--device", "rfc2217://"}, {"--device", "rfc2217://HOST:PORT"}},
      {{"--headless", "--device"}, {"--device", "COM1 to COM99"}},
      {{"--headless", "--virtual", "/dev/ttyS0"}, {"--virtual", "such as COM1"}},
      {{"--headless", "--table", "Nowhere"}, {"--table", "hex, dec, bin", "Nowhere.CFG"}},
      {{"--headless", "--table"}, {"--table", "ascii2, ascii3, clear, names"}},
      {{"--capture", "-"}, {"--capture", "--headless"}},
      {{"--headless", "--record"}, {"--record", "a file name"}},
      {{"--headless", "--replay", "/nonexistent/talk.jsonl"}, {"--replay", "cannot read"}},
      {{"--headless", "--replay", "/dev/null", "--replay-speed", "fast"},
       {"--replay-speed", "'fast'", "0 or more"}},
      {{"--headless", "--replay", "/dev/null", "--replay-speed", "-1"}, {"--replay-speed", "'-1'"}},
      {{"--headless", "--replay-speed", "2"}, {"--replay-speed", "no --replay"}},
      {{"--headless", "--replay", "/dev/null", "--device", "COM2"}, {"--replay", "--device"}},
      {{"--replay", "/dev/null"}, {"--replay", "--headless"}},
      {{"--headless", "--timeline"}, {"--timeline", "--headless"}},
      {{"--headless", "--record", "/nonexistent/talk.jsonl"}, {"--record", "/nonexistent"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // --dir goes first so every case has a real folder; with no display, each mistake must still
    // be reported ahead of the display check and before anything is made in cwd.
    const Ran ran = runToEnd(QStringList{"--dir", cwd.path()} + c.args, bare);
    EXPECT_EQ(ran.status, 1) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
    for (const QString &part : c.inErr)
      EXPECT_TRUE(ran.err.contains(part)) << part.toStdString() << " in " << ran.err.toStdString();
  }
  // Nothing was started in the folder.
  EXPECT_TRUE(QDir(cwd.path()).isEmpty());
}

// An empty value is a mistake like any other, not the option left out; a
// capture name must make a file of its own in the folder, as the capture box
// would (the box refuses a typed ".": "." would write "..TXT").
TEST(CommandLine, EmptyValuesAndUnusableCaptureNamesAreRefused) {
  const QProcessEnvironment bare = withoutDisplay();
  QTemporaryDir cwd;
  ASSERT_TRUE(cwd.isValid());
  struct Case {
    QStringList args;
    QStringList inErr;
  };
  const Case cases[] = {
      {{"--dir", ""}, {"--dir", "empty value", "an existing folder"}},
      {{"--capture", ""}, {"--capture", "empty value", "a capture name"}},
      {{"--device", ""}, {"--device", "empty value", "COM1 to COM99"}},
      {{"--device="}, {"--device", "empty value", "rfc2217://HOST:PORT"}},
      {{"--device", "COM2", "--device", ""}, {"--device", "empty value"}},
      {{"--virtual", ""}, {"--virtual", "empty value", "such as COM1"}},
      {{"--line", ""}, {"--line", "empty value", "BAUD[,PARITY[,DATA[,STOP]]]"}},
      {{"--table", ""}, {"--table", "empty value", "a preset (hex, dec"}},
      {{"--record", ""}, {"--record", "empty value", "a file name"}},
      {{"--replay", ""}, {"--replay", "empty value", "a recording's file name"}},
      {{"--replay", "/dev/null", "--replay-speed", ""},
       {"--replay-speed", "empty value", "0 or more"}},
      {{"--capture", "."}, {"--capture", "'.'", "no / and no ."}},
      {{"--capture", ".."}, {"--capture", "'..'", "NAME.TXT"}},
      {{"--capture", "Log.txt"}, {"--capture", "'Log.txt'"}},
      {{"--capture", "a/b"}, {"--capture", "'a/b'", "no / and no ."}},
      {{"--capture", "/tmp/Log"}, {"--capture", "'/tmp/Log'"}},
      {{"--capture", "   "}, {"--capture", "not blank"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join('|').toStdString());
    // No --dir here: cwd is the working folder, so a capture name that slipped through would leave
    // its file in cwd, which the check at the end would catch.
    const Ran ran = runToEnd(QStringList{"--headless"} + c.args, bare, cwd.path());
    EXPECT_EQ(ran.status, 1) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
    // Every refusal starts with the program's name, so the message reads alone in a log.
    EXPECT_TRUE(ran.err.startsWith("ostrel-monitor: ")) << ran.err.toStdString();
    for (const QString &part : c.inErr)
      EXPECT_TRUE(ran.err.contains(part)) << part.toStdString() << " in " << ran.err.toStdString();
  }
  // Nothing was started in the folder: no link, no capture file.
  const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
  // Hidden entries count too, so even a dot-file left behind fails the test.
  EXPECT_TRUE(QDir(cwd.path()).isEmpty(all))
      << QDir(cwd.path()).entryList(all).join(' ').toStdString();
}

// The names the capture box takes stay good on the command line.
TEST(StartOptions, CaptureNamesTheCaptureBoxTakesAreKept) {
  const QProcessEnvironment env;
  // Names are kept exactly as typed, e.g. " spaced " keeps both spaces, and "-" is an ordinary
  // name here once --headless is given.
  for (const QString &name : QStringList{"Session", "Log[PLAIN]", " spaced ", "a\\b", "-"}) {
    const StartOptions o =
        StartOptions::parse({"ostrel-monitor", "--headless", "--capture", name}, env);
    ASSERT_EQ(o.action, StartOptions::Action::Run) << name.toStdString() << o.text.toStdString();
    EXPECT_EQ(o.capture, name);
  }
}

TEST(StartOptions, PortsLineSettingsAndTableAreReadFromTheCommandLine) {
  QTemporaryDir cwd;
  ASSERT_TRUE(cwd.isValid());
  // A table file in the --dir folder, so "--table Lab" names something that exists there, unlike
  // "Nowhere" in the mistakes above.
  ASSERT_TRUE(ConfigFile::save(cwd.path() + "/Lab.CFG", Presets::hex(), {}));
  const QProcessEnvironment env;
  struct Case {
    QStringList args;
    QString device, virtualPort, line, table;
  };
  // --line fills what is left out: "19200" becomes 19200,N,8,1, and "19200,e,7" takes its parity
  // in upper case with 1 stop bit.
  const Case cases[] = {
      {{}, "", "", "", ""},
      {{"--device", "COM33"}, "COM33", "", "", ""},
      {{"--device", "/dev/serial/by-id/usb-x"}, "/dev/serial/by-id/usb-x", "", "", ""},
      {{"--device", "rfc2217://[::1]:2217"}, "rfc2217://[::1]:2217", "", "", ""},
      {{"--virtual", "COM3"}, "", "COM3", "", ""},
      {{"--line", "19200"}, "", "", "19200,N,8,1", ""},
      {{"--line", "19200,e,7"}, "", "", "19200,E,7,1", ""},
      {{"--line", "57600,M,8,2"}, "", "", "57600,M,8,2", ""},
      {{"--table", "names"}, "", "", "", "names"},
      {{"--table", "Lab"}, "", "", "", "Lab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const StartOptions o = StartOptions::parse(
        QStringList{"ostrel-monitor", "--headless", "--dir", cwd.path()} + c.args, env);
    ASSERT_EQ(o.action, StartOptions::Action::Run) << o.text.toStdString();
    EXPECT_EQ(o.device, c.device);
    EXPECT_EQ(o.virtualPort, c.virtualPort);
    // line stays unset when --line is not given, compared here as an empty string.
    EXPECT_EQ(o.line ? o.line->toString() : QString(), c.line);
    EXPECT_EQ(o.table, c.table);
  }
  // --list-ports needs neither --headless nor a folder to be chosen as its own action.
  EXPECT_EQ(StartOptions::parse({"ostrel-monitor", "--list-ports"}, env).action,
            StartOptions::Action::ListPorts);
}

// The port list names a port by its /dev/serial/by-id link where it has
// one, and "-" for what the system does not tell.
TEST(PortList, EachPortIsOneLineWithItsByIdNameAndDetails) {
  // listLine takes the folder of by-id links as a parameter, so the test can lay out links of its
  // own.
  QTemporaryDir byId;
  ASSERT_TRUE(byId.isValid());
  TestTty port = TestTty::createPair();
  TestTty other = TestTty::createPair();
  ASSERT_TRUE(port.isValid() && other.isValid());
  const QString link = byId.path() + "/usb-Maker_Cable_42-if00-port0";
  ASSERT_TRUE(QFile::link(port.slavePath(), link));
  // A link to a device that does not exist must match no port.
  ASSERT_TRUE(QFile::link("/nonexistent/ttyUSB9", byId.path() + "/usb-gone-if00-port0"));
  struct Case {
    PortDetails details;
    QString line;
  };
  // A field that is empty or only blanks prints "-", a port with no link prints "-" in the link
  // column, and tabs or line breaks inside a field become spaces, so each port stays one line of
  // five tab-separated columns.
  const Case cases[] = {
      {{port.slavePath(), "USB Serial", "Maker", "42"},
       port.slavePath() + "\t" + link + "\tUSB Serial\tMaker\t42"},
      {{other.slavePath(), "", " ", ""}, other.slavePath() + "\t-\t-\t-\t-"},
      {{other.slavePath(), "two\twords", "line\nend", ""},
       other.slavePath() + "\t-\ttwo words\tline end\t-"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.details.listLine(byId.path()), c.line);
}

TEST(CommandLine, ListPortsPrintsOneLineAPortWithoutAnyDisplay) {
  const QProcessEnvironment bare = withoutDisplay();
  // The program's list is checked against the ports this process finds at the same moment: one
  // listLine and a line feed per port, and empty output when there are none.
  const Ran ran = runToEnd({"--list-ports"}, bare);
  EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
  EXPECT_TRUE(ran.err.isEmpty()) << ran.err.toStdString();
  const QList<PortDetails> ports = PortDetails::available();
  QStringList expected;
  for (const PortDetails &p : ports)
    expected.append(p.listLine() + "\n");
  EXPECT_EQ(ran.out, expected.join(QString()));
}

} // namespace
