/*
 * Connects the six port and line-setting boxes to the session. Each text change copies all six
 * boxes into the session's settings, and box edits and picks reopen the side they concern. The
 * session's mirrored settings are written back into the four line boxes. A port list is rebuilt
 * from the ports that exist each time it drops down, and the Send buttons are relabelled from the
 * port boxes. The session holds the settings and the relay closes and opens the sides; this class
 * routes between them and the boxes.
 */
#include "portselection.h"

#include "dialogs.h"
#include "module1.h"
#include "paritynames.h"
#include "portbox.h"
#include "portnames.h"
#include "porttips.h"
#include "relay.h"
#include "session.h"
#include "startoptions.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// The items are replaced but the typed text is kept: index -1 leaves no item picked, so
// setEditText restores what the box showed before clear.
void refill(QComboBox *box, const QStringList &items) {
  const QString text = box->currentText();
  box->clear();
  box->addItems(items);
  box->setCurrentIndex(-1);
  box->setEditText(text);
}

} // namespace

PortSelection::PortSelection(Moniteur *monitor, const Moniteur::PortParts &parts, Session *session,
                             QObject *parent)
    : QObject(parent), m_monitor(monitor), m_parts(parts), m_session(session),
      m_relay(session->relay()) {
  Moniteur *m = monitor;
  QComboBox *const boxes[] = {m_parts.AFF_BAUDS,    m_parts.AFF_PARITY, m_parts.AFF_BIT_LENG,
                              m_parts.AFF_STOP_BIT, m_parts.INP_COMM,   m_parts.LST_VSP_NO};
  // A text change in any of the six boxes resends all six, so the session gets a full set each
  // time.
  for (QComboBox *box : boxes)
    connect(box, &QComboBox::currentTextChanged, this, &PortSelection::takeBoxes);
  // Run once so the session starts from what the boxes hold before any change.
  takeBoxes();
  connect(session, &Session::settingsMirrored, this, &PortSelection::showMirrored);
  connect(m, &Moniteur::boxChanged, this, &PortSelection::onBoxChanged);
  connect(m, &Moniteur::boxPicked, this, &PortSelection::onBoxPicked);
  connect(m_parts.INP_COMM, &PortBox::droppingDown, this, [this] { rebuildList(0); });
  connect(m_parts.LST_VSP_NO, &PortBox::droppingDown, this, [this] { rebuildList(1); });
  connect(m, &Moniteur::deviceBoxLeft, this, &PortSelection::saveRequested);
  connect(m_parts.B_MAN_VIRT_PORT, &QPushButton::clicked, this, &PortSelection::manualVirtualPort);
}

void PortSelection::takeBoxes() {
  PortSettings s;
  s.baud = m_parts.AFF_BAUDS->currentText();
  s.parity = m_parts.AFF_PARITY->currentText();
  s.dataBits = m_parts.AFF_BIT_LENG->currentText();
  s.stopBits = m_parts.AFF_STOP_BIT->currentText();
  s.device = m_parts.INP_COMM->currentText();
  s.virtualPort = m_parts.LST_VSP_NO->currentText();
  m_session->setSettings(s);
}

void PortSelection::showMirrored() {
  Moniteur *m = m_monitor;
  const PortSettings s = m_session->settings();
  m->showBoxText(m_parts.AFF_BAUDS, s.baud);
  m->showBoxText(m_parts.AFF_PARITY, s.parity);
  m->showBoxText(m_parts.AFF_BIT_LENG, s.dataBits);
  m->showBoxText(m_parts.AFF_STOP_BIT, s.stopBits);
}

void PortSelection::openDevice() {
  m_session->openDevice();
}

void PortSelection::openVirtual() {
  m_session->openVirtual();
}

QString PortSelection::settingsString() const {
  return m_session->settings().settingsString();
}

// An edit in the baud box reopens the device side, while edits to parity, data bits or stop bits
// do not; a pick from any of those boxes does, through onBoxPicked.
void PortSelection::onBoxChanged(QComboBox *box) {
  if (box == m_parts.INP_COMM)
    deviceBoxChanged();
  else if (box == m_parts.LST_VSP_NO)
    virtualBoxChanged();
  else if (box == m_parts.AFF_BAUDS)
    openDevice();
}

void PortSelection::onBoxPicked(QComboBox *box) {
  if (box == m_parts.INP_COMM)
    deviceBoxChanged();
  else if (box == m_parts.LST_VSP_NO)
    virtualBoxChanged();
  else
    openDevice();
}

void PortSelection::deviceBoxChanged() {
  // The box filled by a start is no choice yet; anything after it is.
  if (!m_session->isStarting())
    m_session->nameDevice();
  // The device side is closed before openDevice opens it on the box's new name, and the Send
  // button then takes the digits of that name.
  m_relay->command(&RelayEngine::closeDevice);
  openDevice();
  m_parts.SEND[0]->setText("Send to COM" + Module1::KEEP_DIGITS(m_parts.INP_COMM->currentText()));
}

void PortSelection::virtualBoxChanged() {
  m_parts.SEND[1]->setText("Send to COM" + Module1::KEEP_DIGITS(m_parts.LST_VSP_NO->currentText()));
  // The virtual side is only marked closed here, not commanded closed as the device side is,
  // before openVirtual opens it again.
  m_relay->markClosed(Side::Virtual);
  openVirtual();
}

void PortSelection::fillLineSettingBoxes() {
  Moniteur *m = m_monitor;
  refill(m_parts.AFF_BAUDS,
         {"110", "300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
  refill(m_parts.AFF_PARITY, ParityNames::boxOrder());
  refill(m_parts.AFF_BIT_LENG, {"4", "5", "6", "7", "8"});
  // The stop-bit items come from the same code table the mirror uses, so a mirrored text matches
  // one of the items.
  refill(m_parts.AFF_STOP_BIT, {stopBitsText(0), stopBitsText(1), stopBitsText(2)});
  m->setBoxText(m_parts.AFF_BAUDS, "9600");
  m->showBoxText(m_parts.AFF_PARITY, ParityNames::forCode(0));
  m->showBoxText(m_parts.AFF_BIT_LENG, "8");
  m->showBoxText(m_parts.AFF_STOP_BIT, "1");
}

void PortSelection::resetBoxes() {
  m_monitor->setBoxText(m_parts.LST_VSP_NO, "COM1");
  // The virtual box is set to COM1 before its side is reopened, so the reopen uses that name.
  virtualBoxChanged();
  deviceBoxChanged();
  fillLineSettingBoxes();
}

void PortSelection::useStartSettings(const StartOptions &options) {
  Moniteur *m = m_monitor;
  // Parity, data bits and stop bits go in before the baud is set and the device is reopened, so
  // the reopen reads all four new values.
  if (options.line) {
    PortSettings line;
    line.setLine(*options.line);
    m->showBoxText(m_parts.AFF_PARITY, line.parity);
    m->showBoxText(m_parts.AFF_BIT_LENG, line.dataBits);
    m->showBoxText(m_parts.AFF_STOP_BIT, line.stopBits);
    m->setBoxText(m_parts.AFF_BAUDS, line.baud);
    openDevice();
  }
  // Empty start options leave their box as it is.
  if (!options.virtualPort.isEmpty())
    m->setBoxText(m_parts.LST_VSP_NO, options.virtualPort);
  if (!options.device.isEmpty())
    m->setBoxText(m_parts.INP_COMM, options.device);
}

void PortSelection::rebuildList(int side) {
  PortBox *box = side == 0 ? m_parts.INP_COMM : m_parts.LST_VSP_NO;
  // The side is closed before its list is cleared, and calling the change handler on the emptied
  // box leaves that side on an empty name until the user picks one.
  if (side == 0)
    m_relay->command(&RelayEngine::closeDevice);
  else
    m_relay->command(&RelayEngine::closeVirtual);
  box->clear();
  box->setEditText(QString());
  side == 0 ? deviceBoxChanged() : virtualBoxChanged();
  QStringList ports;
  // Only COM1 to COM99 are probed through PortNames::portExists; higher numbers never appear in
  // the list but can still be typed.
  for (int n = 1; n <= 99; ++n) {
    if (PortNames::portExists(n))
      ports.append("COM" + QString::number(n));
  }
  box->addItems(ports);
  PortTips::tipEntries(box, PortDetails::available());
  // Adding items must not pick one: the box stays empty until the user does.
  box->setCurrentIndex(-1);
  box->setEditText(QString());
}

void PortSelection::manualVirtualPort() {
  Moniteur *m = m_monitor;
  const auto answer = Dialogs::input(m, "Virtual COM PORT manually",
                                     "Enter the Virtual COM PORT (Example: COM33)", QString());
  // A cancelled dialog gives no value and counts as empty, which keeps the box's text, though the
  // virtual side is still reopened; " com33 " becomes "COM33".
  const QString trimmed = answer.value_or(QString()).trimmed();
  if (!trimmed.isEmpty())
    m->setBoxText(m_parts.LST_VSP_NO, trimmed.toUpper());
  virtualBoxChanged();
}

void PortSelection::mirrorBaudRate(int baudRate) {
  m_session->mirrorBaudRate(baudRate);
}

void PortSelection::mirrorLineSettings(int stopBits, int parity, int dataBits) {
  m_session->mirrorLineSettings(stopBits, parity, dataBits);
}

QString PortSelection::parityText(int code) {
  return ParityNames::forCode(code);
}

QString PortSelection::stopBitsText(int code) {
  return PortSettings::stopBitsText(code);
}
