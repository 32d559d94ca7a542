#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// Windows-1252 with its five unassigned codes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// mapped to the characters of the same number, so that every byte 0..255
// becomes one character and comes back as the same byte.
class CodePage {
public:
  static QChar toChar(unsigned char byte);
  // The byte for a character, or -1 when the code page has none.
  static int toByte(QChar ch);
  static QString toText(const QByteArray &bytes);
  // Characters without a byte in the code page are dropped.
  static QByteArray toBytes(const QString &text);
};
