/*
 * Starts the program under test as a child process and watches it from outside. start waits for
 * its virtual-port link to appear in its folder, holds and waitForOpen read the /proc descriptor
 * table, and peakRssKiB reads /proc status. The remaining calls end the program by signal and
 * report how it ended; the destructor kills a program still running.
 */
#include "runningmonitor.h"

#include "waitfor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

QProcessEnvironment withoutDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    env.remove(name);
  return env;
}

RunningMonitor::RunningMonitor(const QString &program, const QString &folder)
    : m_program(program), m_folder(folder) {}

RunningMonitor::~RunningMonitor() {
  if (m_process.state() == QProcess::NotRunning)
    return;
  m_process.kill();
  m_process.waitForFinished(5000);
}

bool RunningMonitor::start(int timeoutMs) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // A set environment replaces the default whole, so setEnvironment(withoutDisplay()) starts the
  // program with no platform variable at all.
  m_process.setProcessEnvironment(m_env.value_or(env));
  m_process.setWorkingDirectory(m_folder);
  m_process.setProcessChannelMode(QProcess::ForwardedChannels);
  m_process.start(m_program, m_arguments);
  if (!m_process.waitForStarted(5000))
    return false;
  return waitFor([&] { return QFileInfo(linkPath()).isSymLink(); }, timeoutMs);
}

bool RunningMonitor::holds(const QString &path) const {
  const QDir fds(QString("/proc/%1/fd").arg(m_process.processId()));
  for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
    // An exact text match against where each descriptor points, so the path must be given as the
    // kernel resolved it, not as a link to it.
    if (fd.symLinkTarget() == path)
      return true;
  }
  return false;
}

bool RunningMonitor::waitForOpen(const QString &path, int timeoutMs) {
  return waitFor([&] { return holds(path); }, timeoutMs);
}

qint64 RunningMonitor::peakRssKiB() const {
  QFile status(QString("/proc/%1/status").arg(m_process.processId()));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

bool RunningMonitor::terminate(int timeoutMs) {
  m_process.terminate();
  return m_process.waitForFinished(timeoutMs);
}

bool RunningMonitor::signal(int number, int timeoutMs) {
  if (m_process.state() != QProcess::Running || ::kill(pid_t(m_process.processId()), number) != 0)
    return false;
  return m_process.waitForFinished(timeoutMs);
}

int RunningMonitor::exitStatus() const {
  // Also -1 while the program still runs.
  if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
    return -1;
  return m_process.exitCode();
}

bool RunningMonitor::kill(int timeoutMs) {
  m_process.kill();
  return m_process.waitForFinished(timeoutMs);
}
