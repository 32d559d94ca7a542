#pragma once

#include <QProcess>
#include <QString>

// The real program, started in a folder of the test's on the offscreen
// platform, and looked at from outside through /proc.
class RunningMonitor {
public:
  RunningMonitor(const QString &program, const QString &folder);
  ~RunningMonitor();
  RunningMonitor(const RunningMonitor &) = delete;

  // Starts the program and waits until its virtual port link is there.
  bool start(int timeoutMs = 20000);
  // Waits until the program holds `path` open (its device side, say).
  bool waitForOpen(const QString &path, int timeoutMs = 10000);
  bool isRunning() const { return m_process.state() == QProcess::Running; }
  // The peak resident memory so far, from the kernel (VmHWM), in KiB; -1 if unknown.
  qint64 peakRssKiB() const;
  // Sends SIGTERM and answers whether the program ended within the time.
  bool terminate(int timeoutMs);
  // Sends SIGKILL, as a crash would end it: nothing of its own clean-up runs.
  bool kill(int timeoutMs = 5000);
  QString linkPath() const { return m_folder + "/COM1"; }

private:
  bool holds(const QString &path) const;

  QString m_program;
  QString m_folder;
  QProcess m_process;
};
