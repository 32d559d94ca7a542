#include "analyse.h"
#include "platformchoice.h"
#include "signalwatcher.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv) {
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
  top.load();
  return app.exec();
}
