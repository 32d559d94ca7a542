#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real program (or a probe built from it) started on a desktop, in a
// folder of its own.
class DesktopProgram {
public:
  ~DesktopProgram() { stop(); }

  bool start(const QProcessEnvironment &env, const QString &path);
  // The program has come through its start once it has published its virtual
  // port; false when it ended first.
  bool waitUntilRunning();
  bool waitUntilFinished();
  // File names of the Qt platform plugins mapped into the running process.
  QStringList platformPlugins() const;

  void stop();
  QProcess &process() { return m_process; }

private:
  QTemporaryDir m_dir;
  QProcess m_process;
};
