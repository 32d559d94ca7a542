#include "headlessmonitor.h"

#include "capturefile.h"
#include "configfile.h"
#include "presets.h"
#include "relay.h"
#include "relayengine.h"
#include "sidestatelog.h"
#include "trafficpipeline.h"

#include <QDir>
#include <QTime>
#include <QTimer>

#include <cstdio>

namespace {

const QString kDefaultName = QStringLiteral("Default");
constexpr int kSettleMs = 100;
constexpr int kMsPerDay = 24 * 3600 * 1000;

} // namespace

HeadlessMonitor::HeadlessMonitor(QObject *parent)
    : QObject(parent), m_relay(new Relay(this)), m_pipeline(new TrafficPipeline(this)) {
  connect(m_relay, &Relay::chunkRelayed, m_pipeline,
          [this](Side side, const QByteArray &chunk, qint64 takenAt) {
            m_pipeline->show(sideNumber(side), chunk, takenAt);
          });
  // The application opened or closed the virtual port: the device side is
  // opened again, as the windowed program does.
  connect(m_relay, &Relay::applicationOpenClose, this, &HeadlessMonitor::openDevice);
  connect(m_relay, &Relay::baudRateChanged, this, &HeadlessMonitor::onBaudRate);
  connect(m_relay, &Relay::lineSettingsChanged, this, &HeadlessMonitor::onLineSettings);
  connect(m_relay, &Relay::virtualLinkChanged, this, &HeadlessMonitor::announceLink);
  // Without a label or tooltip to look at, each side's state goes to stderr.
  new SideStateLog(m_relay, nullptr, this);
  connect(m_pipeline, &TrafficPipeline::captureFailed, this, [](const QString &reason) {
    std::fprintf(stderr, "ostrel-monitor: the capture has stopped: %s\n", qPrintable(reason));
    std::fflush(stderr);
  });
}

HeadlessMonitor::~HeadlessMonitor() {
  if (!m_unloading)
    unload();
}

void HeadlessMonitor::load(const QString &directory) {
  m_directory = directory.isEmpty() ? QDir::currentPath() : directory;
  if (!m_directory.endsWith('/'))
    m_directory += '/';
  m_pipeline->setDirectory(m_directory);
  m_relay->setLinkDirectory(m_directory);
  // The windowed start opens the virtual side on COM1 with the boxes' first
  // settings before the configuration is read, and opens it again only when
  // the configuration names another port; the same settings follow here.
  QString virtualSettings = m_fields.settings();
  const std::optional<ConfigData> data =
      ConfigFile::load(ConfigFile::pathFor(m_directory, kDefaultName));
  const TableEntries entries = data ? data->entries : Presets::ascii2();
  const int count = data ? data->entriesRead : DisplayTable::Size;
  for (int byte = 0; byte < count; ++byte)
    m_pipeline->table().setEntry(byte, entries[size_t(byte)]);
  if (data)
    m_fields.apply(data->fields);
  if (m_fields.virtualPort != PortFields().virtualPort)
    virtualSettings = m_fields.settings();
  m_relay->openVirtual(m_fields.virtualPort, virtualSettings);
  openDevice();
  m_relay->startPolling();
}

QString HeadlessMonitor::virtualSideError() {
  // Asked of the relay thread itself, once the open is done: waiting for its
  // reports instead would hand this thread the first chunks before a
  // capture asked for on the command line has started.
  const PortState state =
      m_relay->inspect([](RelayEngine *engine) { return engine->state(Side::Virtual); });
  if (state.isError())
    return state.reason.isEmpty() ? QStringLiteral("it could not be opened") : state.reason;
  return {};
}

bool HeadlessMonitor::startCapture(const QString &name) {
  m_pipeline->setCaptureName(name);
  if (!m_pipeline->startCapture(m_fields.settings()))
    return false;
  // Without a window nobody would see that the file could not be opened.
  const CaptureFile *file = m_pipeline->captureFile();
  return file && file->isOpen();
}

void HeadlessMonitor::openDevice() {
  m_relay->openDevice(m_fields.device, m_fields.virtualPort, m_fields.settings());
}

void HeadlessMonitor::saveDefault() {
  ConfigFile::save(ConfigFile::pathFor(m_directory, kDefaultName), m_pipeline->table().entries(),
                   m_fields.toList());
}

void HeadlessMonitor::onBaudRate(int baudRate) {
  if (!m_fields.mirrorBaudRate(baudRate))
    return;
  openDevice();
  saveDefault();
}

void HeadlessMonitor::onLineSettings(int stopBits, int parity, int dataBits) {
  m_fields.mirrorLineSettings(stopBits, parity, dataBits);
  saveDefault();
  openDevice();
}

// Without a window to read it from, the place to point an application at
// is said once on stderr, and again whenever it changes.
void HeadlessMonitor::announceLink() {
  const QString link = m_relay->virtualLink();
  if (link.isEmpty() || link == m_announced)
    return;
  m_announced = link;
  std::fprintf(stderr, "ostrel-monitor: virtual port at %s\n", qPrintable(link));
  std::fflush(stderr);
}

void HeadlessMonitor::unload() {
  if (m_unloading)
    return;
  m_unloading = true;
  m_relay->stopPolling();
  // Waits for the relay thread: the ports are closed and the link is gone.
  // What it took until then is captured before the capture closes.
  m_relay->shutdown();
  m_relay->sync();
  m_pipeline->closeCapture();
  m_pipeline->setCaptureOn(false);
  const int toMidnight = kMsPerDay - QTime::currentTime().msecsSinceStartOfDay();
  QTimer::singleShot(qMin(kSettleMs, toMidnight), this, &HeadlessMonitor::unloaded);
}
