/*
 * Turns the command line and the environment into a StartOptions that either runs a session or
 * only carries text to print. parse hands the main and record options to Qt's parser, then works
 * through fixed stages: parser errors, empty values, the help, version and list-ports shortcuts,
 * stray arguments, the folder, the time fields, the capture, port and table checks, and the record
 * options. Each stage returns a message on failure, and the first message becomes a Fail result
 * through failed(). The table check looks in the folder read earlier, and --capture and --record
 * take their time fields from one shared start time.
 */
#include "startoptions.h"

#include "capturefile.h"
#include "configfile.h"
#include "portnames.h"
#include "presets.h"
#include "remoteaddress.h"
#include "timefields.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Every refusal ends here: the message gets the program's prefix and a pointer to --help, and the
// action becomes Fail.
StartOptions failed(const QString &why) {
  StartOptions o;
  o.action = StartOptions::Action::Fail;
  o.text = "ostrel-monitor: " + why + "\nTry 'ostrel-monitor --help'.\n";
  return o;
}

const char *const kDeviceAccepts =
    "a port name COM1 to COM99, a device path starting with / (such as "
    "/dev/serial/by-id/...), or rfc2217://HOST:PORT";
const char *const kVirtualAccepts = "a port name such as COM1";
const char *const kLineAccepts =
    "BAUD[,PARITY[,DATA[,STOP]]] such as 19200 or 19200,E,7,1: a whole rate above 0, "
    "parity N, E, O, M or S, data bits 4 to 8, stop bits 1, 1.5 or 2";

QString tableAccepts() {
  return "a preset (" + Presets::names().join(", ") +
         ") or the name of a configuration in the configuration folder";
}

const char *const kCaptureAccepts =
    "a capture name (the file NAME.TXT in the configuration folder; not blank, no / and no .), "
    "or - for standard output with --headless";

// What each option that takes a value takes, for the messages of its mistakes.
QString whatItTakes(const QString &option) {
  // Built afresh on each call because the table's text lists the preset names. An option not in
  // the list, such as --help, gives an empty text, though only options that take a value are ever
  // looked up.
  const std::pair<const char *, QString> takes[] = {{"device", kDeviceAccepts},
                                                    {"virtual", kVirtualAccepts},
                                                    {"line", kLineAccepts},
                                                    {"table", tableAccepts()},
                                                    {"dir", "an existing folder"},
                                                    {"capture", kCaptureAccepts},
                                                    {"record", "a file name"},
                                                    {"replay", "a recording's file name"},
                                                    {"replay-speed", "a factor of 0 or more"}};
  for (const auto &[name, what] : takes) {
    if (option == QLatin1String(name))
      return what;
  }
  return {};
}

// A value Qt's parser left out names the option, but not what it takes.
QString withWhatItTakes(const QString &error, const QList<QCommandLineOption> &options) {
  for (const QCommandLineOption &option : options) {
    // The last name is the long one, so {"h", "help"} gives "--help". Only options that take a
    // value are matched, against their quoted name in Qt's error text. An error quoting '--line'
    // thus gains " --line takes BAUD[,PARITY[,DATA[,STOP]]] ..." at its end.
    const QString name = "--" + option.names().constLast();
    if (!option.valueName().isEmpty() && error.contains("'" + name + "'"))
      return error + " " + name + " takes " + whatItTakes(option.names().constLast()) + ".";
  }
  return error;
}

// An empty value ("--replay ''", "--device=") is a mistake, not the option
// left out: it would otherwise start a plain relay or fall back on Default.CFG
// without a word.
std::optional<QString> emptyValue(const QCommandLineParser &parser,
                                  const QList<QCommandLineOption> &options) {
  for (const QCommandLineOption &option : options) {
    const QString name = option.names().constLast();
    // values() holds an empty string for each empty value given. Options without a value name are
    // skipped, and the first empty one in list order is the one reported.
    if (option.valueName().isEmpty() || !parser.values(name).contains(QString()))
      continue;
    return "--" + name + ": an empty value is not accepted; it takes " + whatItTakes(name);
  }
  return std::nullopt;
}

QString wrong(const char *option, const QString &value, const QString &accepts) {
  return QString("%1: '%2' is not accepted; it takes %3").arg(option, value, accepts);
}

QList<QCommandLineOption> mainOptions(const QProcessEnvironment &env) {
  // Options given a third element take a value under that name; the error helpers tell them from
  // the switches by that value name alone.
  return {
      {{"h", "help"}, "Displays this help and exits."},
      {{"v", "version"}, "Displays the version and exits."},
      {"dir",
       "Keeps the virtual port's link, the configurations and the captures in <folder> instead "
       "of the current folder.",
       "folder"},
      {"user-folder", "Uses the per-user folder (" + StartOptions::userFolder(env) +
                          ") as the configuration folder, creating it if needed; the desktop "
                          "entry starts the program this way."},
      {"capture",
       "Starts a capture named <name> at start-up; %Y %m %d %H %M %S in <name> are the date and "
       "time of the start (%% is %).",
       "name"},
      {"headless", "Runs without any window or display: relays, and captures with --capture, "
                   "until SIGINT, SIGTERM or SIGHUP."},
      {"timestamps", "Starts with time stamps on, as the TimeStamp switch would turn them on."},
      {"list-ports", "Lists the serial ports the system has, one a line: the device, its "
                     "/dev/serial/by-id name, description, manufacturer and serial number."},
      {"device", QString("The device port: ") + kDeviceAccepts + ".", "port"},
      {"virtual", "The virtual port's name (its link in the folder).", "name"},
      {"line", QString("The line settings: ") + kLineAccepts + ".", "settings"},
      {"table", "The display table: " + tableAccepts() + ".", "name"},
  };
}

// The folder named by --dir, or the per-user one, which is made if missing.
std::optional<QString> readFolder(const QCommandLineParser &parser, const QProcessEnvironment &env,
                                  StartOptions &o) {
  // Neither option leaves directory empty, which stands for the current folder. --user-folder
  // creates its folder, and mkpath also succeeds when it already exists. --dir is made absolute
  // against the current folder and must already exist, since it is never created.
  if (parser.isSet("dir") && parser.isSet("user-folder"))
    return "--dir and --user-folder name two folders; give one";
  if (parser.isSet("user-folder")) {
    o.directory = StartOptions::userFolder(env);
    if (!QDir().mkpath(o.directory))
      return "cannot create the folder " + o.directory;
  } else if (parser.isSet("dir")) {
    o.directory = QDir(parser.value("dir")).absolutePath();
    if (!QFileInfo(o.directory).isDir())
      return "no such folder: " + parser.value("dir");
  }
  return std::nullopt;
}

} // namespace

StartOptions StartOptions::parse(const QStringList &arguments, const QProcessEnvironment &env) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Ostrel Serial Port Monitor: offers an application a virtual "
                                   "serial port, relays it to a serial device and shows the "
                                   "traffic.");
  // The record options join the main ones so that both are parsed and shown in the help; the same
  // list goes to the error helpers.
  const QList<QCommandLineOption> options = mainOptions(env) + recordOptions();
  parser.addOptions(options);
  if (!parser.parse(arguments))
    return failed(withWhatItTakes(parser.errorText(), options));
  if (const auto why = emptyValue(parser, options))
    return failed(*why);
  StartOptions o;
  // Help, version and the port list are tried in this order, and each returns before any value is
  // checked. "--help --device x" therefore prints the help without judging x.
  if (parser.isSet("help")) {
    o.action = Action::Help;
    o.text = parser.helpText();
    return o;
  }
  if (parser.isSet("version")) {
    o.action = Action::Version;
    o.text = QString("ostrel-monitor %1\n").arg(OSTREL_VERSION);
    return o;
  }
  if (parser.isSet("list-ports")) {
    o.action = Action::ListPorts;
    return o;
  }
  if (!parser.positionalArguments().isEmpty())
    return failed("unexpected argument: " + parser.positionalArguments().first());
  if (const auto why = readFolder(parser, env, o))
    return failed(*why);
  // Taken once, so that the time fields of --capture and of --record name the same second.
  o.started = QDateTime::currentDateTime();
  o.capture = parser.value("capture");
  if (const auto why = fillTimeFields("--capture", o.capture, o.started))
    return failed(*why);
  o.headless = parser.isSet("headless");
  o.timestamps = parser.isSet("timestamps");
  o.device = parser.value("device");
  o.virtualPort = parser.value("virtual");
  o.table = parser.value("table");
  // Without --line, line stays nullopt and the configuration's own settings are kept; a value
  // parseLeading cannot read is refused.
  if (parser.isSet("line")) {
    o.line = LineSettings::parseLeading(parser.value("line"));
    if (!o.line)
      return failed(wrong("--line", parser.value("line"), kLineAccepts));
  }
  // These checks run after the folder and every field are filled: checkTable looks in o.directory,
  // and readRecordOptions compares device and headless.
  if (const auto why = checkCapture(o))
    return failed(*why);
  if (const auto why = checkPorts(o))
    return failed(*why);
  if (const auto why = checkTable(o))
    return failed(*why);
  if (const auto why = readRecordOptions(parser, o))
    return failed(*why);
  // A window has no standard output that anybody reads.
  if (o.capture == "-" && !o.headless)
    return failed("--capture: - (standard output) is for --headless only; give a capture name");
  return o;
}

// A service restarted by its manager gives the same command line again: the
// time of the start in the name keeps it from writing over the last run's file.
std::optional<QString> StartOptions::fillTimeFields(const char *option, QString &name,
                                                    const QDateTime &when) {
  // On failure expand leaves a reason in why, which is prefixed with the option's name. The name
  // is replaced only when expansion succeeds.
  QString why;
  const std::optional<QString> filled = TimeFields::expand(name, when, &why);
  if (!filled)
    return QString("%1: %2").arg(option, why);
  name = *filled;
  return std::nullopt;
}

// The name goes into the file name as the capture box's text does: the rule
// of the capture files, and no "." since the box refuses one typed
// ("." would write "..TXT").
std::optional<QString> StartOptions::checkCapture(const StartOptions &o) {
  // An empty name means no capture and "-" means standard output; both skip the name rule, and
  // parse refuses "-" without --headless afterwards.
  if (o.capture.isEmpty() || o.capture == "-")
    return std::nullopt;
  if (CaptureFile::isUsableName(o.capture) && !o.capture.contains(QLatin1Char('.')))
    return std::nullopt;
  return wrong("--capture", o.capture, kCaptureAccepts);
}

std::optional<QString> StartOptions::checkPorts(const StartOptions &o) {
  // At most nine digits, so toInt cannot overflow: 999999999 fits an int. A device given as a path
  // is taken as it stands. Otherwise it must be COMn with a device for n, or a remote address
  // RemoteAddress::parse accepts. The virtual port needs only the COMn form, so "COM3" passes and
  // "/dev/ttyS0" is refused.
  static const QRegularExpression comName("^COM([0-9]{1,9})$");
  if (!o.device.isEmpty() && !PortNames::isPath(o.device)) {
    const auto number = comName.match(o.device);
    const bool named =
        number.hasMatch() && !PortNames::deviceForNumber(number.captured(1).toInt()).isEmpty();
    if (!named && !RemoteAddress::parse(o.device))
      return wrong("--device", o.device, kDeviceAccepts);
  }
  if (!o.virtualPort.isEmpty() && !comName.match(o.virtualPort).hasMatch())
    return wrong("--virtual", o.virtualPort, kVirtualAccepts);
  return std::nullopt;
}

std::optional<QString> StartOptions::checkTable(const StartOptions &o) {
  // An empty table means none was given. Presets are accepted before any file is looked for.
  // Otherwise "Scale" with directory /x must be the regular file /x/Scale.CFG, and a name pathFor
  // refuses gives an empty path, which is refused.
  if (o.table.isEmpty() || Presets::named(o.table))
    return std::nullopt;
  const QString folder = o.directory.isEmpty() ? QDir::currentPath() : o.directory;
  const QString path = ConfigFile::pathFor(folder, o.table);
  if (!path.isEmpty() && QFileInfo(path).isFile())
    return std::nullopt;
  return wrong("--table", o.table,
               tableAccepts() + " (there is no " + o.table + ".CFG in " + folder + ")");
}

QString StartOptions::userFolder(const QProcessEnvironment &env) {
  // With HOME=/home/u and no usable XDG_DATA_HOME, the result is
  // /home/u/.local/share/ostrel-monitor. QDir::homePath() stands in only when HOME is absent from
  // env.
  const QString data = env.value("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is not meant to be used: fall back to the default.
  if (!data.isEmpty() && QDir::isAbsolutePath(data))
    return QDir(data).filePath("ostrel-monitor");
  return QDir(env.value("HOME", QDir::homePath())).filePath(".local/share/ostrel-monitor");
}

bool StartOptions::displayAvailable(const QProcessEnvironment &env) {
  // Each entry's platform is the part before ':', trimmed. xcb needs DISPLAY, a name starting with
  // wayland needs WAYLAND_DISPLAY, and any other platform counts as reachable. "wayland;xcb" with
  // only DISPLAY set fails on wayland, then succeeds on xcb. An empty QT_QPA_PLATFORM accepts
  // either variable.
  const bool x = !env.value("DISPLAY").isEmpty();
  const bool wayland = !env.value("WAYLAND_DISPLAY").isEmpty();
  const QStringList platforms = env.value("QT_QPA_PLATFORM").split(';', Qt::SkipEmptyParts);
  if (platforms.isEmpty())
    return x || wayland;
  // Qt tries the platforms of a list in turn.
  for (const QString &entry : platforms) {
    const QString platform = entry.section(':', 0, 0).trimmed();
    if (platform == "xcb" ? x : platform.startsWith("wayland") ? wayland : true)
      return true;
  }
  return false;
}

QString StartOptions::noDisplayMessage() {
  // Only the words; the caller decides when displayAvailable has failed.
  return "ostrel-monitor: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); start it "
         "from a desktop session, or run it without windows with --headless\n";
}

QList<QCommandLineOption> StartOptions::recordOptions() {
  // Kept apart from mainOptions; parse appends them, and readRecordOptions reads them back by
  // these names.
  return {{"record",
           "Records the whole conversation (data and events) into <file> as JSON Lines; "
           "%Y %m %d %H %M %S in <file> are the date and time of the start.",
           "file"},
          {"replay",
           "Plays the device's part of the recording <file> to the application; no device is "
           "opened.",
           "file"},
          {"replay-speed",
           "Divides the recorded gaps of --replay by <factor>; 0 answers at once (default 1).",
           "factor"},
          {"timeline", "Opens the timeline window of the live session with the monitor."}};
}

std::optional<QString> StartOptions::readRecordOptions(const QCommandLineParser &parser,
                                                       StartOptions &o) {
  // The record name's time fields are filled before its path is compared with the replay's below.
  o.record = parser.value("record");
  if (const auto why = fillTimeFields("--record", o.record, o.started))
    return why;
  o.replay = parser.value("replay");
  o.timeline = parser.isSet("timeline");
  if (parser.isSet("replay-speed")) {
    bool ok = false;
    // !(x >= 0) also refuses NaN, which no comparison passes. "2.5" is accepted, while "-1", "nan"
    // and 2e6 are refused. The missing-replay check runs only when a speed is given.
    o.replaySpeed = parser.value("replay-speed").toDouble(&ok);
    if (!ok || !(o.replaySpeed >= 0) || o.replaySpeed > 1e6)
      return wrong("--replay-speed", parser.value("replay-speed"),
                   "a factor of 0 or more, such as 1, 2.5 or 0 (no waiting)");
    if (o.replay.isEmpty())
      return QString("--replay-speed: there is no --replay to set the speed of");
  }
  // The checks run in this order, and the first one that fails gives the only message.
  if (!o.replay.isEmpty() && !o.device.isEmpty())
    return QString("--replay: the recording plays the device; --device names another");
  if (!o.replay.isEmpty() && !QFileInfo(o.replay).isReadable())
    return "--replay: cannot read " + o.replay;
  // Compares absolute paths, so "a.jsonl" and "./a.jsonl" count as the same file.
  if (!o.record.isEmpty() && !o.replay.isEmpty() &&
      QFileInfo(o.record).absoluteFilePath() == QFileInfo(o.replay).absoluteFilePath())
    return QString("--record: the file is the one --replay reads");
  if (!o.replay.isEmpty() && !o.headless)
    return QString("--replay: plays to an application with --headless only; add --headless");
  if (o.timeline && o.headless)
    return QString("--timeline: a window, which --headless does not show");
  return std::nullopt;
}
