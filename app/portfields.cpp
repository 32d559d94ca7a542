/*
 * Holds the six box texts as plain strings, reads and writes them in configuration order, and
 * takes only recognised values when the application's settings are mirrored in.
 */
#include "portfields.h"

#include "linesettings.h"
#include "paritynames.h"

namespace {

const QStringList kStopTexts = {"1", "1.5", "2"};

} // namespace

QString PortFields::settings() const {
  return LineSettings::build(baud, parity, dataBits, stopBits);
}

QStringList PortFields::toList() const {
  return {baud, parity, dataBits, stopBits, device, virtualPort};
}

void PortFields::apply(const QStringList &fields) {
  QString *const order[] = {&baud, &parity, &dataBits, &stopBits, &device, &virtualPort};
  // A shorter list changes only the leading fields, and entries past the sixth are ignored:
  // {"19200", "Even"} sets the baud and parity alone.
  for (int i = 0; i < fields.size() && i < 6; ++i)
    *order[i] = fields[i];
}

bool PortFields::mirrorBaudRate(int baudRate) {
  if (baudRate <= 0)
    return false;
  baud = QString::number(baudRate);
  return true;
}

void PortFields::mirrorLineSettings(int stopBitsCode, int parityCode, int dataBitsCount) {
  // Each field is overwritten only when its code maps to a known text, or for data bits when the
  // count lies in 4..8.
  if (!ParityNames::forCode(parityCode).isEmpty())
    parity = ParityNames::forCode(parityCode);
  if (dataBitsCount >= 4 && dataBitsCount <= 8)
    dataBits = QString::number(dataBitsCount);
  if (!stopBitsText(stopBitsCode).isEmpty())
    stopBits = stopBitsText(stopBitsCode);
}

QString PortFields::stopBitsText(int code) {
  // QStringList::value gives an empty string for an index out of range, such as -1 or 3.
  return kStopTexts.value(code);
}
