/*
 * Converts a session's line settings between the held texts, typed LineSettings, the joined
 * settings string, the configuration file's field list and the codes a relay reports. A text is
 * replaced only when the incoming value is recognized, so an unknown code or an empty device field
 * leaves the held text in place.
 */
#include "portsettings.h"

#include "paritynames.h"

namespace {

constexpr int kFields = 6;

} // namespace

QString PortSettings::settingsString() const {
  // Parity keeps only its first letter, so the defaults join to "9600,N,8,1".
  return baud + ',' + parity.left(1) + ',' + dataBits + ',' + stopBits;
}

std::optional<LineSettings> PortSettings::line() const {
  // Typed values come only from parsing the joined string, so a hand-typed rate that fails to
  // parse gives an empty result.
  return LineSettings::parse(settingsString());
}

void PortSettings::setLine(const LineSettings &line) {
  baud = QString::number(line.baudRate);
  parity = ParityNames::forCode(int(line.parity));
  dataBits = QString::number(line.dataBits);
  stopBits = LineSettings::stopBitsText(line.stopBits);
}

QStringList PortSettings::toFields() const {
  return {baud, parity, dataBits, stopBits, device, virtualPort};
}

void PortSettings::applyFields(const QStringList &fields) {
  // Must match the order of toFields(); fields past the sixth are ignored and a shorter list
  // leaves the later fields as they are.
  QString *const order[kFields] = {&baud, &parity, &dataBits, &stopBits, &device, &virtualPort};
  for (int i = 0; i < fields.size() && i < kFields; ++i) {
    // An empty device field names no device: the one held stays.
    if (!(order[i] == &device && fields[i].isEmpty()))
      *order[i] = fields[i];
  }
}

bool PortSettings::mirrorBaudRate(int baudRate) {
  const QString text = QString::number(baudRate);
  if (baudRate <= 0 || text == baud)
    return false;
  baud = text;
  return true;
}

void PortSettings::mirrorLineSettings(int stopBitsCode, int parityCode, int dataBitsCount) {
  // An unknown code, such as -1 from a pseudo-terminal, maps to an empty name and is skipped.
  if (!ParityNames::forCode(parityCode).isEmpty())
    parity = ParityNames::forCode(parityCode);
  if (dataBitsCount >= 4 && dataBitsCount <= 8)
    dataBits = QString::number(dataBitsCount);
  if (!stopBitsText(stopBitsCode).isEmpty())
    stopBits = stopBitsText(stopBitsCode);
}

QString PortSettings::stopBitsText(int code) {
  if (code < 0 || code > 2)
    return {};
  return LineSettings::stopBitsText(LineSettings::StopBits(code));
}
