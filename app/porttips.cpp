/*
 * Keeps tooltips on the two port boxes and on their list entries. The device box's tooltip follows
 * its text through devicePath, whether the text is edited or picked. The virtual box's tooltip
 * follows the relay's link and is updated on each virtualLinkChanged. tipEntries matches list
 * entries to port details by device path and is run from outside when a list is rebuilt.
 */
#include "porttips.h"

#include "module1.h"
#include "portbox.h"
#include "portnames.h"
#include "relay.h"

#include <QComboBox>

namespace {

const QString kDesignTip = QStringLiteral("Serial Port Number");

// The box's own words stay, and the path follows them.
QString withPath(const QString &path) {
  // An empty path shows the base words alone, "Serial Port Number"; otherwise the result is
  // "Serial Port Number: " followed by the path.
  return path.isEmpty() ? kDesignTip : kDesignTip + ": " + path;
}

} // namespace

PortTips::PortTips(const Moniteur::PortParts &boxes, Relay *relay, QObject *parent)
    : QObject(parent), m_parts(boxes), m_relay(relay) {
  connect(m_parts.INP_COMM, &QComboBox::editTextChanged, this, &PortTips::showDevicePath);
  connect(m_parts.INP_COMM, &QComboBox::currentIndexChanged, this, &PortTips::showDevicePath);
  connect(relay, &Relay::virtualLinkChanged, this, &PortTips::showVirtualLink);
  showDevicePath();
  showVirtualLink();
}

QString PortTips::devicePath(const QString &boxText) {
  if (PortNames::isPath(boxText))
    return boxText;
  bool ok = false;
  // Only the first nine characters of the kept digits are parsed, which keeps the number within
  // int range, and a failed parse gives an empty path.
  const int number = Module1::KEEP_DIGITS(boxText).left(9).toInt(&ok);
  return ok ? PortNames::deviceForNumber(number) : QString();
}

void PortTips::tipEntries(QComboBox *box, const QList<PortDetails> &ports) {
  for (int i = 0; i < box->count(); ++i) {
    const QString device = devicePath(box->itemText(i));
    QString tip;
    for (const PortDetails &port : ports) {
      // The last port whose location equals the device path wins, and an entry with no match or no
      // path gets no tooltip data.
      if (!device.isEmpty() && port.location == device)
        tip = port.toolTip();
    }
    box->setItemData(i, tip.isEmpty() ? QVariant() : QVariant(tip), Qt::ToolTipRole);
  }
}

void PortTips::showDevicePath() {
  const QString path = devicePath(m_parts.INP_COMM->currentText());
  m_parts.INP_COMM->setToolTip(withPath(path));
}

void PortTips::showVirtualLink() {
  const QString link = m_relay->virtualLink();
  m_parts.LST_VSP_NO->setToolTip(withPath(link));
}
