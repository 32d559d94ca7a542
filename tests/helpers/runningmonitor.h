#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// The test's environment without any display, as a server or a script has it.
QProcessEnvironment withoutDisplay();

// The real program, started in a folder of the test's on the offscreen
// platform, and looked at from outside through /proc.
class RunningMonitor {
public:
  RunningMonitor(const QString &program, const QString &folder);
  ~RunningMonitor();
  RunningMonitor(const RunningMonitor &) = delete;

  // What start() passes: no arguments, and the test's environment on the
  // offscreen platform, unless these say otherwise.
  void setArguments(const QStringList &arguments) { m_arguments = arguments; }
  void setEnvironment(const QProcessEnvironment &env) { m_env = env; }
  // Starts the program and waits until its virtual port link is there.
  bool start(int timeoutMs = 20000);
  // Waits until the program holds `path` open (its device side, say).
  bool waitForOpen(const QString &path, int timeoutMs = 10000);
  bool isRunning() const { return m_process.state() == QProcess::Running; }
  qint64 processId() const { return m_process.processId(); }
  // The peak resident memory so far, from the kernel (VmHWM), in KiB; -1 if unknown.
  qint64 peakRssKiB() const;
  // Sends SIGTERM and answers whether the program ended within the time.
  bool terminate(int timeoutMs);
  // Sends the signal and answers whether the program ended within the time.
  bool signal(int number, int timeoutMs);
  // How the program ended: its exit status, or -1 after a crash or a kill.
  int exitStatus() const;
  // Waits for the program to end by itself.
  bool waitForExit(int timeoutMs) { return m_process.waitForFinished(timeoutMs); }
  // Sends SIGKILL, as a crash would end it: nothing of its own clean-up runs.
  bool kill(int timeoutMs = 5000);
  QString linkPath() const { return m_folder + "/COM1"; }

private:
  bool holds(const QString &path) const;

  QString m_program;
  QString m_folder;
  QStringList m_arguments;
  std::optional<QProcessEnvironment> m_env;
  QProcess m_process;
};
