#include "screenconverter.h"

#include "codepage.h"

#include <array>

namespace {

constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

// One lookup per byte keeps the conversion of a large text to a few
// milliseconds per megabyte.
const std::array<QChar, 256> &screenChars() {
  static const std::array<QChar, 256> table = [] {
    std::array<QChar, 256> t;
    for (int byte = 0; byte < 256; ++byte) {
      if (byte == '\r' || byte == '\n')
        t[size_t(byte)] = QLatin1Char('\n');
      else if (byte < 0x20)
        t[size_t(byte)] = QChar(char16_t(kControlPictures + byte));
      else if (byte == 0x7F)
        t[size_t(byte)] = QChar(kDeletePicture);
      else
        t[size_t(byte)] = CodePage::toChar(static_cast<unsigned char>(byte));
    }
    return t;
  }();
  return table;
}

} // namespace

qsizetype ScreenConverter::convert(const char *bytes, qsizetype size, QChar *out) {
  const std::array<QChar, 256> &table = screenChars();
  qsizetype n = 0;
  for (qsizetype i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\n' && m_lastWasCr) {
      m_lastWasCr = false;
      continue;
    }
    m_lastWasCr = byte == '\r';
    out[n++] = table[byte];
  }
  return n;
}

void ScreenConverter::skip(const char *bytes, qsizetype size) {
  // After any byte the state is just whether that byte was a CR: an LF that
  // completes a pair leaves no CR pending either.
  if (size > 0)
    m_lastWasCr = bytes[size - 1] == '\r';
}
