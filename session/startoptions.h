#pragma once

#include "linesettings.h"

#include <QCommandLineOption>
#include <QDateTime>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of a start: the configuration folder, the
// ports, line settings and table to start with, a capture to begin, or only
// a text to print (help, version, the port list, a mistake).
class QCommandLineParser;

struct StartOptions {
  enum class Action { Run, Help, Version, ListPorts, Fail };

  Action action = Action::Run;
  QString text;            // what Help, Version and Fail print
  QString directory;       // the configuration folder; empty for the current folder
  QString capture;         // a capture name to start with, as the capture button would
  bool headless = false;   // relay, show nothing: no window system at all
  bool timestamps = false; // stamps on from the start, as the TimeStamp switch turns them on
  // Laid over what Default.CFG holds; empty (unset) where not given.
  QString device;
  QString virtualPort;
  std::optional<LineSettings> line;
  QString table;          // a preset's name or a configuration's
  QString record;         // a recording to write from the start
  QString replay;         // a recording whose device part is played; no device is opened
  double replaySpeed = 1; // the recorded gaps are divided by it; 0 answers at once
  bool timeline = false;  // the timeline window opens with the monitor
  // When the run started: the time fields of --capture and --record
  // (%Y %m %d %H %M %S) are filled in from it.
  QDateTime started;

  // `arguments` start with the program's name, as QCoreApplication::arguments() do.
  static StartOptions parse(const QStringList &arguments, const QProcessEnvironment &env);
  // Where a start from the desktop entry keeps its links, configurations and
  // captures: $XDG_DATA_HOME/ostrel-monitor, else ~/.local/share/ostrel-monitor.
  static QString userFolder(const QProcessEnvironment &env);
  // Whether a window system can be reached: a platform named in
  // QT_QPA_PLATFORM that needs no display, or the display the platform needs.
  static bool displayAvailable(const QProcessEnvironment &env);
  // The one line said on stderr when a windowed start finds no display.
  static QString noDisplayMessage();

private:
  static std::optional<QString> fillTimeFields(const char *option, QString &name,
                                               const QDateTime &when);
  static std::optional<QString> checkCapture(const StartOptions &o);
  static std::optional<QString> checkPorts(const StartOptions &o);
  static std::optional<QString> checkTable(const StartOptions &o);
  static QList<QCommandLineOption> recordOptions();
  static std::optional<QString> readRecordOptions(const QCommandLineParser &parser,
                                                  StartOptions &o);
};
