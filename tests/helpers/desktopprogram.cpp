/*
 * Starts a program in a temporary folder of its own with the given environment and watches it only
 * from outside. waitUntilRunning waits for a symbolic link named COM1 to appear in that folder,
 * and platformPlugins reads the process's memory map from /proc. stop asks the program to
 * terminate, then kills it after 5 s.
 */
#include "desktopprogram.h"

#include "desktop.h"
#include "waitfor.h"

#include <QFile>
#include <QFileInfo>

bool DesktopProgram::start(const QProcessEnvironment &env, const QString &path) {
  m_process.setProcessEnvironment(env);
  m_process.setWorkingDirectory(m_dir.path());
  m_process.start(path, {});
  return m_process.waitForStarted(Desktop::kHangMs);
}

bool DesktopProgram::waitUntilRunning() {
  const QString link = m_dir.path() + "/COM1";
  waitFor([&] { return QFileInfo(link).isSymLink() || m_process.state() == QProcess::NotRunning; },
          Desktop::kHangMs);
  // Checked again after the wait, since the wait also ends when the process exits or kHangMs
  // passes.
  return QFileInfo(link).isSymLink();
}

bool DesktopProgram::waitUntilFinished() {
  return waitFor([&] { return m_process.state() == QProcess::NotRunning; }, Desktop::kHangMs);
}

QStringList DesktopProgram::platformPlugins() const {
  QFile maps(QString("/proc/%1/maps").arg(m_process.processId()));
  if (!maps.open(QIODevice::ReadOnly))
    return {};
  QStringList plugins;
  for (const QByteArray &line : maps.readAll().split('\n')) {
    const int at = line.indexOf("/platforms/");
    // "/platforms/" is 11 characters, so mid(at + 11) is the rest of the mapped path after it.
    // Lines without it give at = -1 and are skipped by the at >= 0 test.
    const QString name = QString::fromLocal8Bit(line.mid(at + 11)).trimmed();
    if (at >= 0 && !plugins.contains(name))
      plugins.append(name);
  }
  return plugins;
}

void DesktopProgram::stop() {
  if (m_process.state() == QProcess::NotRunning)
    return;
  m_process.terminate();
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}
