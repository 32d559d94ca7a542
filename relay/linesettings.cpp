#include "linesettings.h"

#include <QStringList>

namespace {

std::optional<LineSettings::Parity> parityFromLetter(const QString &letter) {
  if (letter == "N")
    return LineSettings::Parity::None;
  if (letter == "O")
    return LineSettings::Parity::Odd;
  if (letter == "E")
    return LineSettings::Parity::Even;
  if (letter == "M")
    return LineSettings::Parity::Mark;
  if (letter == "S")
    return LineSettings::Parity::Space;
  return std::nullopt;
}

std::optional<LineSettings::StopBits> stopBitsFromText(const QString &text) {
  if (text == "1")
    return LineSettings::StopBits::One;
  if (text == "1.5")
    return LineSettings::StopBits::OneAndHalf;
  if (text == "2")
    return LineSettings::StopBits::Two;
  return std::nullopt;
}

} // namespace

std::optional<LineSettings> LineSettings::parse(const QString &settings) {
  const QStringList parts = settings.split(',');
  if (parts.size() != 4)
    return std::nullopt;
  LineSettings result;
  bool ok = false;
  result.baudRate = parts[0].trimmed().toInt(&ok);
  if (!ok || result.baudRate <= 0)
    return std::nullopt;
  const auto parity = parityFromLetter(parts[1].trimmed().toUpper());
  result.dataBits = parts[2].trimmed().toInt(&ok);
  const auto stop = stopBitsFromText(parts[3].trimmed());
  if (!parity || !ok || result.dataBits < 4 || result.dataBits > 8 || !stop)
    return std::nullopt;
  result.parity = *parity;
  result.stopBits = *stop;
  return result;
}

QString LineSettings::build(const QString &baud, const QString &parity, const QString &dataBits,
                            const QString &stopBits) {
  return baud + "," + parity.left(1) + "," + dataBits + "," + stopBits;
}
