#include "analyse.h"
#include "capturefile.h"
#include "headlessmonitor.h"
#include "moniteur.h"
#include "platformchoice.h"
#include "portdetails.h"
#include "session.h"
#include "sessionrecorder.h"
#include "signalwatcher.h"
#include "startoptions.h"
#include "trafficpipeline.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// The command line is read before any window system is asked for, so that
// --help, --version and a missing display need none.
StartOptions readCommandLine(int argc, char **argv) {
  QCoreApplication reader(argc, argv);
  return StartOptions::parse(QCoreApplication::arguments(),
                             QProcessEnvironment::systemEnvironment());
}

// No window system is touched: a QCoreApplication runs the relay and the
// capture, and a signal runs the same unload as closing the window would.
int runHeadless(int argc, char **argv, const StartOptions &options) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Ostrel Serial Port Monitor");
  // A reader of stderr that went away must not end the program before it unloads.
  std::signal(SIGPIPE, SIG_IGN);
  HeadlessMonitor monitor;
  SignalWatcher watcher;
  int status = 0;
  QObject::connect(&watcher, &SignalWatcher::stopRequested, &monitor, &HeadlessMonitor::unload);
  QObject::connect(&monitor, &HeadlessMonitor::unloaded, &app,
                   [&status] { QCoreApplication::exit(status); });
  monitor.load(options.directory, options);
  monitor.pipeline()->setStampOn(options.timestamps);
  // A run that cannot do what it was asked ends at once with the reason,
  // rather than relay for hours with nothing to show for it.
  const auto refuse = [&](const char *what, const QString &why) {
    std::fprintf(stderr, "ostrel-monitor: %s: %s\n", what, qPrintable(why));
    status = 1;
    QTimer::singleShot(0, &monitor, &HeadlessMonitor::unload);
  };
  // Without its virtual port a headless run has nothing to relay, and no
  // window to show why.
  QString why = monitor.virtualSideError();
  if (!why.isEmpty())
    refuse("no virtual port", why);
  else if (!options.record.isEmpty() && !monitor.startRecording(options.record))
    refuse("--record", monitor.recordError());
  else if (!options.replay.isEmpty() &&
           !monitor.startReplay(options.replay, options.replaySpeed, &why))
    refuse("--replay", why);
  else if (!options.capture.isEmpty() && !monitor.startCapture(options.capture))
    refuse("no capture", monitor.captureError());
  else
    monitor.startTelling();
  return app.exec();
}

int listPorts(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  for (const PortDetails &port : PortDetails::available())
    std::printf("%s\n", qPrintable(port.listLine()));
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  // The relay thread only waits on descriptors and timers. Qt's own event
  // dispatcher does that with fewer calls per wakeup than the GLib one,
  // which the windows' thread keeps: Qt reads this when a thread other than
  // the main one starts, so it is set before any is.
  if (!qEnvironmentVariableIsSet("QT_NO_THREADED_GLIB"))
    qputenv("QT_NO_THREADED_GLIB", "1");
  const StartOptions options = readCommandLine(argc, argv);
  switch (options.action) {
  case StartOptions::Action::Help:
  case StartOptions::Action::Version:
    std::fputs(qPrintable(options.text), stdout);
    return 0;
  case StartOptions::Action::Fail:
    std::fputs(qPrintable(options.text), stderr);
    return 1;
  case StartOptions::Action::ListPorts:
    return listPorts(argc, argv);
  case StartOptions::Action::Run:
    break;
  }
  if (options.headless)
    return runHeadless(argc, argv, options);
  if (!StartOptions::displayAvailable(QProcessEnvironment::systemEnvironment())) {
    std::fputs(qPrintable(StartOptions::noDisplayMessage()), stderr);
    return 1;
  }
  PlatformChoice::preferX();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ostrel Serial Port Monitor");
  const QString note = PlatformChoice::pairingNote(QGuiApplication::platformName());
  if (!note.isEmpty())
    std::fprintf(stderr, "%s\n", qPrintable(note));
  // The program ends with its top window, whatever side windows are still open.
  QApplication::setQuitOnLastWindowClosed(false);
  Analyse top;
  SignalWatcher watcher;
  QObject::connect(&watcher, &SignalWatcher::stopRequested, &top, [&top] { top.close(); });
  // exit() rather than quit(): quit() would first ask every open window to close.
  QObject::connect(&top, &Analyse::unloaded, &app, [] { QCoreApplication::exit(0); });
  top.load(options.directory, options);
  if (options.timestamps)
    top.moniteur()->setTimestamps(true);
  if (!options.capture.isEmpty())
    top.startCapture(options.capture);
  if (!options.record.isEmpty() && !top.session()->recorder()->start(options.record)) {
    std::fprintf(stderr, "ostrel-monitor: --record: %s\n",
                 qPrintable(top.session()->recorder()->error()));
    return 1;
  }
  return app.exec();
}
