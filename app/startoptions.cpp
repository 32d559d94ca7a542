/*
 * Turns the command line and the environment into a StartOptions that asks for help, the version,
 * a failure with its message, or a run with a capture name, the headless and timestamps switches
 * and a folder. Parsing stops at the first of a parse error, help, version or a bad argument, so
 * later checks are skipped then. Two helpers read only the environment: where the per-user folder
 * lies, and whether a display Qt would try can be reached.
 */
#include "startoptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// Every failure carries the program's prefix and a pointer to --help, and ends with a newline.
StartOptions failed(const QString &why) {
  StartOptions o;
  o.action = StartOptions::Action::Fail;
  o.text = "ostrel-monitor: " + why + "\nTry 'ostrel-monitor --help'.\n";
  return o;
}

} // namespace

StartOptions StartOptions::parse(const QStringList &arguments, const QProcessEnvironment &env) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Ostrel Serial Port Monitor: offers an application a virtual "
                                   "serial port, relays it to a serial device and shows the "
                                   "traffic.");
  const QCommandLineOption help({"h", "help"}, "Displays this help and exits.");
  const QCommandLineOption version({"v", "version"}, "Displays the version and exits.");
  const QCommandLineOption dir("dir",
                               "Keeps the virtual port's link, the configurations and the "
                               "captures in <folder> instead of the current folder.",
                               "folder");
  // The help text names the folder this environment gives, so it shows the real path.
  const QCommandLineOption user("user-folder",
                                "Uses the per-user folder (" + userFolder(env) +
                                    ") as the configuration folder, creating it if needed; "
                                    "the desktop entry starts the program this way.");
  const QCommandLineOption capture("capture", "Starts a capture named <name> at start-up.", "name");
  const QCommandLineOption headless("headless",
                                    "Runs without any window or display: relays, and captures "
                                    "with --capture, until SIGINT, SIGTERM or SIGHUP.");
  const QCommandLineOption timestamps("timestamps",
                                      "Starts with time stamps on, as the TimeStamp switch "
                                      "would turn them on.");
  parser.addOptions({help, version, dir, user, capture, headless, timestamps});
  if (!parser.parse(arguments))
    return failed(parser.errorText());
  StartOptions o;
  // Help wins over version and over every later check: with -h and -v both given the help is
  // shown, and no folder is looked at.
  if (parser.isSet(help)) {
    o.action = Action::Help;
    o.text = parser.helpText();
    return o;
  }
  if (parser.isSet(version)) {
    o.action = Action::Version;
    o.text = QString("ostrel-monitor %1\n").arg(OSTREL_VERSION);
    return o;
  }
  if (!parser.positionalArguments().isEmpty())
    return failed("unexpected argument: " + parser.positionalArguments().first());
  // Both given is refused rather than one chosen quietly.
  if (parser.isSet(dir) && parser.isSet(user))
    return failed("--dir and --user-folder name two folders; give one");
  o.capture = parser.value(capture);
  o.headless = parser.isSet(headless);
  o.timestamps = parser.isSet(timestamps);
  // The per-user folder is created when missing, while a --dir folder must already exist; a
  // relative --dir is made absolute against the current folder.
  if (parser.isSet(user)) {
    o.directory = userFolder(env);
    if (!QDir().mkpath(o.directory))
      return failed("cannot create the folder " + o.directory);
  } else if (parser.isSet(dir)) {
    o.directory = QDir(parser.value(dir)).absolutePath();
    if (!QFileInfo(o.directory).isDir())
      return failed("no such folder: " + parser.value(dir));
  }
  return o;
}

QString StartOptions::userFolder(const QProcessEnvironment &env) {
  const QString data = env.value("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is not meant to be used: fall back to the default.
  if (!data.isEmpty() && QDir::isAbsolutePath(data))
    return QDir(data).filePath("ostrel-monitor");
  // Example: with HOME=/home/u and XDG_DATA_HOME unset or relative, this gives
  // /home/u/.local/share/ostrel-monitor; with HOME unset, Qt's home path is used.
  return QDir(env.value("HOME", QDir::homePath())).filePath(".local/share/ostrel-monitor");
}

bool StartOptions::displayAvailable(const QProcessEnvironment &env) {
  const bool x = !env.value("DISPLAY").isEmpty();
  const bool wayland = !env.value("WAYLAND_DISPLAY").isEmpty();
  // QT_QPA_PLATFORM may list several platforms separated by ';', each name possibly followed by
  // ':' and its options.
  const QStringList platforms = env.value("QT_QPA_PLATFORM").split(';', Qt::SkipEmptyParts);
  if (platforms.isEmpty())
    return x || wayland;
  // Qt tries the platforms of a list in turn.
  for (const QString &entry : platforms) {
    const QString platform = entry.section(':', 0, 0).trimmed();
    // xcb needs DISPLAY, any platform starting with wayland needs WAYLAND_DISPLAY, and any other
    // is taken to need neither. Example: "wayland;xcb" with only DISPLAY set fails the first entry
    // and passes on xcb.
    if (platform == "xcb" ? x : platform.startsWith("wayland") ? wayland : true)
      return true;
  }
  // A list none of whose entries can reach its display gives false even if the other variable is
  // set: "xcb" with only WAYLAND_DISPLAY set finds no display.
  return false;
}

QString StartOptions::noDisplayMessage() {
  return "ostrel-monitor: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); start it "
         "from a desktop session, or run it without windows with --headless\n";
}
