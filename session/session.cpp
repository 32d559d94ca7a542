#include "session.h"

#include "capturefile.h"
#include "presets.h"
#include "relay.h"
#include "relayengine.h"
#include "sessionrecorder.h"
#include "trafficpipeline.h"

#include <QDir>
#include <QTime>
#include <QTimer>

#include <unistd.h>

const QString Session::kDefaultName = QStringLiteral("Default");
const QString Session::kStandardOutput = QStringLiteral("-");

namespace {

constexpr int kSettleMs = 100;
constexpr int kMsPerDay = 24 * 3600 * 1000;

} // namespace

Session::Session(QObject *parent)
    : QObject(parent), m_relay(new Relay(this)), m_pipeline(new TrafficPipeline(this)),
      m_configName(kDefaultName) {
  connect(m_relay, &Relay::chunkRelayed, m_pipeline,
          [this](Side side, const QByteArray &chunk, qint64 takenAt) {
            m_pipeline->show(sideNumber(side), chunk, takenAt);
          });
  // The application opened or closed the virtual port: the device side is
  // opened again.
  connect(m_relay, &Relay::applicationOpenClose, this, &Session::openDevice);
  connect(m_relay, &Relay::baudRateChanged, this, &Session::mirrorBaudRate);
  connect(m_relay, &Relay::lineSettingsChanged, this, &Session::mirrorLineSettings);
  // After the session's own links, so that what it does about a report is
  // recorded after the report.
  m_recorder = new SessionRecorder(this, this);
}

Session::~Session() = default;

void Session::setDirectory(const QString &directory) {
  QString dir = directory.isEmpty() ? QDir::currentPath() : directory;
  if (!dir.endsWith('/'))
    dir += '/';
  m_pipeline->setDirectory(dir);
  m_relay->command(&RelayEngine::setLinkDirectory, dir);
}

QString Session::directory() const {
  return m_pipeline->directory();
}

QString Session::configPath(const QString &name) const {
  // Before start-up has fixed the folder there is nowhere to read or write.
  if (!QDir::isAbsolutePath(directory()))
    return {};
  return ConfigFile::pathFor(directory(), name);
}

std::optional<ConfigData> Session::loadTable(const QString &name) {
  const QString path = configPath(name);
  const std::optional<ConfigData> data = path.isEmpty() ? std::nullopt : ConfigFile::load(path);
  if (data && !data->fields.value(ConfigFile::DeviceField).isEmpty())
    nameDevice();
  const TableEntries entries = data ? data->entries : Presets::ascii2();
  const int count = data ? data->entriesRead : DisplayTable::Size;
  for (int byte = 0; byte < count; ++byte)
    m_pipeline->table().setEntry(byte, entries[size_t(byte)]);
  return data;
}

bool Session::useTable(const QString &name) {
  const auto preset = Presets::named(name);
  const std::optional<ConfigData> data =
      preset || configPath(name).isEmpty() ? std::nullopt : ConfigFile::load(configPath(name));
  if (!preset && !data)
    return false;
  const TableEntries &entries = preset ? *preset : data->entries;
  const int count = preset ? DisplayTable::Size : data->entriesRead;
  for (int byte = 0; byte < count; ++byte)
    m_pipeline->table().setEntry(byte, entries[size_t(byte)]);
  return true;
}

bool Session::loadConfig(const QString &name) {
  const std::optional<ConfigData> data = loadTable(name);
  if (data)
    m_settings.applyFields(data->fields);
  return data.has_value();
}

QStringList Session::savedFields() const {
  QStringList fields = m_settings.toFields();
  if (!m_deviceNamed)
    fields[ConfigFile::DeviceField].clear();
  return fields;
}

bool Session::saveConfig(const QString &name) const {
  const QString path = configPath(name);
  return !path.isEmpty() && ConfigFile::save(path, m_pipeline->table().entries(), savedFields());
}

void Session::openDevice() {
  if (m_starting || !isDeviceNamed())
    return;
  emit settingsUsed(m_mirroring);
  if (m_deviceReplayed)
    return;
  // The virtual side may not have reported its slave yet; its link's place
  // is known from the start.
  const QString link = directory() + "COM" + QString::number(m_settings.virtualNumber());
  if (m_settings.deviceIsVirtual(link, m_relay->virtualSlave()))
    m_relay->command(&RelayEngine::refuseDevice, m_settings.deviceAddress(),
                     QStringLiteral("same port as the virtual side"));
  else
    m_relay->command(&RelayEngine::INIT_SERIAL_DIRECT, m_settings.deviceAddress(),
                     m_settings.lineChoice());
}

void Session::openVirtual() {
  openVirtual(m_settings.settingsString());
}

void Session::openVirtual(const QString &lineText) {
  if (m_starting) {
    m_startVirtualLine = lineText;
    return;
  }
  m_relay->command(&RelayEngine::INIT_SERIAL_DIRECT_VSP, m_settings.virtualNumber(),
                   LineChoice::fromText(lineText));
}

void Session::beginStart() {
  m_starting = true;
  m_deviceNamed = false;
  m_startVirtualLine.reset();
}

void Session::finishStart() {
  if (!m_starting)
    return;
  m_starting = false;
  if (m_startVirtualLine)
    openVirtual(*std::exchange(m_startVirtualLine, std::nullopt));
  openDevice();
}

void Session::start() {
  // Settings handed straight in, without a prepared start, name their device.
  if (!m_starting) {
    beginStart();
    nameDevice();
  }
  const PortSettings first;
  openVirtual(m_settings.virtualPort == first.virtualPort ? first.settingsString()
                                                          : m_settings.settingsString());
  finishStart();
  m_relay->command(&RelayEngine::startPolling);
}

QString Session::virtualSideError() const {
  // Asked of the relay thread itself, once the open is done: waiting for its
  // reports instead would hand this thread the first chunks before a
  // capture asked for on the command line has started.
  const PortState state =
      m_relay->inspect([](RelayEngine *engine) { return engine->state(Side::Virtual); });
  if (state.isError())
    return state.reason.isEmpty() ? QStringLiteral("it could not be opened") : state.reason;
  return {};
}

bool Session::startCapture(const QString &name) {
  m_pipeline->setCaptureName(name);
  if (name == kStandardOutput)
    return m_pipeline->startStreamCapture(STDOUT_FILENO, m_settings.settingsString());
  return m_pipeline->startCapture(m_settings.settingsString());
}

QString Session::captureError() const {
  const CaptureFile *file = m_pipeline->captureFile();
  if (file && file->isOpen())
    return {};
  return file && !file->error().isEmpty() ? file->error()
                                          : m_pipeline->capturePath() + " cannot be written";
}

void Session::mirrorBaudRate(int baudRate) {
  if (baudRate <= 0)
    return;
  if (m_settings.mirrorBaudRate(baudRate)) {
    emit settingsMirrored();
    m_mirroring = true;
    openDevice();
    m_mirroring = false;
  }
  saveConfig();
}

void Session::mirrorLineSettings(int stopBits, int parity, int dataBits) {
  m_settings.mirrorLineSettings(stopBits, parity, dataBits);
  emit settingsMirrored();
  saveConfig();
  m_mirroring = true;
  openDevice();
  m_mirroring = false;
}

void Session::unload() {
  if (m_unloading)
    return;
  m_unloading = true;
  m_relay->command(&RelayEngine::stopPolling);
  // Waits for the relay thread: the ports are closed and the link is gone.
  // What it took until then is shown and captured before the capture closes.
  m_relay->shutdown();
  m_relay->sync();
  m_pipeline->closeCapture();
  m_recorder->stop();
  // The settle wait ends early when the clock passes midnight.
  const int toMidnight = kMsPerDay - QTime::currentTime().msecsSinceStartOfDay();
  QTimer::singleShot(qMin(kSettleMs, toMidnight), this, &Session::unloaded);
}
