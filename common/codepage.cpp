/*
 * Converts between bytes and characters of the code page. Bytes 0x80..0x9F are looked up in a
 * 32-entry table, and every other byte becomes the character with its own value. The reverse
 * direction searches that same table, so each byte comes back unchanged.
 */
#include "codepage.h"

#include <array>

namespace {

// Characters for 0x80..0x9F; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QChar CodePage::toChar(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F)
    return QChar(kHighControls[byte - 0x80]);
  return QChar(char16_t(byte));
}

int CodePage::toByte(QChar ch) {
  const char16_t u = ch.unicode();
  // Codes below 0x80 and from 0xA0 to 0xFF map to themselves. Characters 0x80..0x9F fall through
  // to the table search, because those codes may belong to other characters.
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
    return u;
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == u)
      return int(0x80 + i);
  }
  return -1;
}

QString CodePage::toText(const QByteArray &bytes) {
  // Each byte gives exactly one character, so the text is sized once and filled by index.
  QString text(bytes.size(), Qt::Uninitialized);
  QChar *out = text.data();
  for (qsizetype i = 0; i < bytes.size(); ++i)
    out[i] = toChar(static_cast<unsigned char>(bytes[i]));
  return text;
}

QByteArray CodePage::toBytes(const QString &text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (QChar ch : text) {
    const int b = toByte(ch);
    if (b >= 0)
      bytes.append(char(b));
  }
  return bytes;
}
