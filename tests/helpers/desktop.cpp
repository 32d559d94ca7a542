#include "desktop.h"

#include "probewindow.h"
#include "waitfor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Starts of a window manager that it gave up for want of a display.
constexpr int kWindowManagerAttempts = 3;

void stopProcess(QProcess &process) {
  if (process.state() == QProcess::NotRunning)
    return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

// What openbox and mutter write when the X connection could not be made or
// was dropped while it was being made: the machine, not the program.
bool noDisplay(const QString &log) {
  return log.contains("open the display") || log.contains("Unable to open display");
}

} // namespace

Desktop::Desktop() {
  m_env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                           "DBUS_SESSION_BUS_ADDRESS"})
    m_env.remove(name);
  m_env.insert("XDG_RUNTIME_DIR", m_runtime.path());
}

Desktop::~Desktop() {
  for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
    stopProcess(**it);
}

// Waits for one line on the standard output of a process that writes it once
// it is ready; none when it ended first.
std::optional<QString> Desktop::firstLine(QProcess &process) const {
  waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
          kHangMs);
  if (!process.canReadLine())
    return std::nullopt;
  return QString::fromLatin1(process.readLine()).trimmed();
}

bool Desktop::startX() {
  // Xvfb writes its display number once it accepts clients. Left to itself it
  // resets whenever its last client leaves, and a reset drops every client
  // still in its handshake: a tool reading the root window as a window
  // manager connects would take the manager's connection down with it.
  QProcess &x = spawn(
      "Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
      true);
  const std::optional<QString> number = firstLine(x);
  if (number)
    m_env.insert("DISPLAY", ":" + *number);
  return number.has_value();
}

// A window manager names itself on the root window once it has taken the screen.
bool Desktop::managing(QProcess &wm) const {
  waitFor(
      [&] {
        return wm.state() == QProcess::NotRunning ||
               xTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
      },
      kHangMs);
  return wm.state() != QProcess::NotRunning;
}

// openbox names itself before it has finished starting, and reads what
// clients ask of it meanwhile but handles none of it until another event
// reaches it: a program started at that moment would wait for its windows
// for ever. It is ready once it answers an ask made after it took the
// screen, which only its event handling does; every ask is an event that
// wakes it, and it handles what it held before the answer.
bool Desktop::handlingRequests(QProcess &wm) const {
  ProbeWindow probe(m_env.value("DISPLAY"));
  waitFor(
      [&] {
        if (wm.state() == QProcess::NotRunning || !probe.valid() || probe.hasFrameExtents())
          return true;
        probe.requestFrameExtents();
        return false;
      },
      kHangMs);
  return wm.state() != QProcess::NotRunning && probe.hasFrameExtents();
}

bool Desktop::startWindowManager(const WindowManager &wm) {
  QStringList args;
  QProcessEnvironment env = m_env;
  if (QString(wm.program) == "mutter") {
    // mutter wants a session bus; a private one keeps the test off the user's.
    QProcess &bus = spawn("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, true);
    const std::optional<QString> address = firstLine(bus);
    if (!address)
      return false;
    env.insert("DBUS_SESSION_BUS_ADDRESS", *address);
    args = {"--x11", "--replace"};
  }
  if (wm.openboxRules) {
    args = {"--config-file", writeOpenboxConfig(wm.openboxRules)};
    // openbox looks for themes in the home folder: this one has the theme named in the rules.
    env.insert("HOME", m_runtime.path());
  }
  if (wm.openboxConfigFile)
    args = {"--config-file", QString::fromLocal8Bit(wm.openboxConfigFile)};
  for (int attempt = 1; attempt <= kWindowManagerAttempts; ++attempt) {
    QFile::remove(logPath(wm.program));
    QProcess &process = spawn(wm.program, args, false, env);
    // mutter has not lost requests at its start, and is left to start as it
    // always did: waiting for its answer too made a first click on a window
    // it had not activated get lost now and then.
    if (managing(process) && (QString(wm.program) != "openbox" || handlingRequests(process)))
      return true;
    if (!noDisplay(log(wm.program)))
      return false;
  }
  return false;
}

bool Desktop::startWayland() {
  const QString socket = "ostrel-wayland";
  QProcess &weston = spawn("weston", {"--backend=headless-backend.so", "--socket=" + socket,
                                      "--idle-time=0", "--no-config"});
  m_env.insert("WAYLAND_DISPLAY", socket);
  m_env.insert("XDG_SESSION_TYPE", "wayland");
  const QString path = m_runtime.path() + "/" + socket;
  waitFor([&] { return QFileInfo::exists(path) || weston.state() == QProcess::NotRunning; },
          kHangMs);
  return QFileInfo::exists(path);
}

QString Desktop::log(const QString &program) const {
  QFile file(logPath(program));
  return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QString Desktop::xTool(const QString &name, const QStringList &args) const {
  QProcess p;
  p.setProcessEnvironment(m_env);
  p.start(name, args);
  if (!p.waitForFinished(kHangMs) || p.exitCode() != 0)
    return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

std::optional<QString> Desktop::windowTitled(const QString &title, const QString &pattern) const {
  std::optional<QString> match;
  const QString found = xTool("xdotool", {"search", "--onlyvisible", "--name", pattern});
  for (const QString &id : found.split('\n', Qt::SkipEmptyParts)) {
    if (xTool("xdotool", {"getwindowname", id}).trimmed() != title)
      continue;
    if (match)
      return std::nullopt;
    match = id;
  }
  return match;
}

QRect Desktop::geometry(const QString &window) const {
  const QString info = xTool("xwininfo", {"-id", window});
  auto field = [&](const char *label) {
    return QRegularExpression(QString(label) + R"(:\s+(-?\d+))").match(info).captured(1).toInt();
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
          field("Height")};
}

std::optional<WindowFrame> Desktop::frameOf(const QString &window) const {
  const QRegularExpression extents(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))");
  const QRegularExpressionMatch e =
      extents.match(xTool("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}));
  if (!e.hasMatch())
    return std::nullopt;
  // The property lists left, right, top, bottom.
  const QMargins margins(e.captured(1).toInt(), e.captured(3).toInt(), e.captured(2).toInt(),
                         e.captured(4).toInt());
  return WindowFrame{geometry(window), margins};
}

QString Desktop::logPath(const QString &program) const {
  return m_runtime.path() + "/" + program + ".log";
}

// A configuration with the given rules, and a theme without borders, in the
// runtime folder; returns the configuration's path.
QString Desktop::writeOpenboxConfig(const char *rules) const {
  const QString themes = m_runtime.path() + "/.themes/Borderless/openbox-3";
  QDir().mkpath(themes);
  QFile theme(themes + "/themerc");
  if (theme.open(QIODevice::WriteOnly))
    theme.write("border.width: 0\n");
  QFile config(m_runtime.path() + "/rc.xml");
  if (config.open(QIODevice::WriteOnly)) {
    config.write("<?xml version=\"1.0\"?>\n"
                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n");
    config.write(rules);
    config.write("\n</openbox_config>\n");
  }
  return config.fileName();
}

QProcess &Desktop::spawn(const QString &program, const QStringList &args, bool readOutput,
                         std::optional<QProcessEnvironment> env) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(env.value_or(m_env));
  if (!readOutput)
    process->setStandardOutputFile(logPath(program));
  process->setStandardErrorFile(logPath(program), QIODevice::Append);
  process->start(program, args);
  m_processes.push_back(std::move(process));
  return *m_processes.back();
}
