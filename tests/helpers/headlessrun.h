#pragma once

// The real program started headless with its standard error kept for the
// test. Only app tests include this header: they name the program.

#include "runningmonitor.h"
#include "waitfor.h"

#include <QProcess>
#include <QString>
#include <QStringList>

class HeadlessRun {
public:
  HeadlessRun(const QString &folder, const QStringList &arguments) {
    m_process.setProcessEnvironment(withoutDisplay());
    m_process.setWorkingDirectory(folder);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(OSTREL_PROGRAM), QStringList{"--headless"} + arguments);
  }
  ~HeadlessRun() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  HeadlessRun(const HeadlessRun &) = delete;
  // Everything it wrote on standard error so far.
  QString errors() {
    m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_errors;
  }
  bool waitForError(const QString &text, int timeoutMs = 20000) {
    return waitFor([&] { return errors().contains(text); }, timeoutMs);
  }
  bool running() const { return m_process.state() == QProcess::Running; }
  // The exit status once it ended by itself, or -1.
  int waitForExit(int timeoutMs = 20000) {
    if (!waitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
      return -1;
    errors();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
  }
  void terminate() { m_process.terminate(); }

private:
  QProcess m_process;
  QString m_errors;
};
