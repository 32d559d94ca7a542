#pragma once

#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// A window manager as a desktop runs it.
struct WindowManager {
  const char *name;
  const char *program;
  // openbox only: the rules of its configuration, or none for its defaults.
  const char *openboxRules = nullptr;
  // openbox only: a configuration file of the caller's instead; openbox
  // reads it once it has taken the screen, so a named pipe holds it there.
  const char *openboxConfigFile = nullptr;
};

inline void PrintTo(const WindowManager &wm, std::ostream *out) {
  *out << wm.name;
}

// A window with the frame that the window manager drew around it.
struct WindowFrame {
  QRect client;
  QMargins extents;
  QRect outer() const { return client.marginsAdded(extents); }
};

// The processes that a desktop is made of (a display server, a window
// manager, a compositor), each started for one test and ended with it, the
// last one first. Each writes its messages to a log in a private runtime
// folder, which a failed start shows. Every start waits for what the process
// itself reports (a display number, a property on the root window, a socket,
// or its end), so a slow machine only makes it slower.
class Desktop {
public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop &) = delete;

  // An X server (Xvfb) on a display that it picks itself.
  bool startX();
  // The window manager, on the X server; started again when it could not
  // reach the display for a reason of the machine.
  bool startWindowManager(const WindowManager &wm);
  bool startWayland();

  QProcessEnvironment environment() const { return m_env; }
  QString log(const QString &program) const;
  // Standard output of an X tool run on this desktop, empty when it failed.
  QString xTool(const QString &name, const QStringList &args) const;

  // The one visible window with exactly this title, among those whose title
  // matches `pattern`.
  std::optional<QString> windowTitled(const QString &title,
                                      const QString &pattern = "Ostrel") const;
  // Where the window is and the frame around it; none until the window
  // manager has published the frame.
  std::optional<WindowFrame> frameOf(const QString &window) const;
  // Position and size of the client area as the X server holds it.
  QRect geometry(const QString &window) const;

  // How long a wait on a process may take at most: only against a hang,
  // since every wait ends as soon as the process reports or ends.
  static constexpr int kHangMs = 180000;

private:
  QString logPath(const QString &program) const;
  QString writeOpenboxConfig(const char *rules) const;
  QProcess &spawn(const QString &program, const QStringList &args, bool readOutput = false,
                  std::optional<QProcessEnvironment> env = std::nullopt);
  std::optional<QString> firstLine(QProcess &process) const;
  bool managing(QProcess &wm) const;
  bool handlingRequests(QProcess &wm) const;

  QTemporaryDir m_runtime;
  QProcessEnvironment m_env;
  std::vector<std::unique_ptr<QProcess>> m_processes;
};
