#include "leadingnumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Enough significant digits to round any decimal text correctly to a double.
constexpr size_t kMaxSignificant = 800;
// Beyond this many decimal places the value is certainly infinite or zero.
constexpr qint64 kExponentCap = 1'000'000'000'000LL;

// Walks the text, skipping blanks, tabs and line feeds before every character.
class Cursor {
public:
  explicit Cursor(const QByteArray &text) : m_text(text) {}
  // The next character that counts, or 0 at the end of the text.
  char peek() {
    while (m_pos < m_text.size() && isSkipped(m_text[m_pos]))
      ++m_pos;
    return m_pos < m_text.size() ? m_text[m_pos] : '\0';
  }
  void advance() { ++m_pos; }

private:
  static bool isSkipped(char ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }
  const QByteArray &m_text;
  qsizetype m_pos = 0;
};

bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

int hexValue(char ch) {
  if (isDigit(ch))
    return ch - '0';
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  return -1;
}

double readRadix(Cursor &cur, int radix) {
  double value = 0;
  for (;;) {
    const int digit = hexValue(cur.peek());
    if (digit < 0 || digit >= radix)
      return value;
    value = value * radix + digit;
    cur.advance();
  }
}

// Significant digits and the power of ten that scales them.
struct Decimal {
  std::string digits; // no leading zeros; empty means zero
  qint64 scale = 0;
  bool sawDigit = false;
};

void readMantissa(Cursor &cur, Decimal &d) {
  bool afterPoint = false;
  for (char ch = cur.peek(); isDigit(ch) || (ch == '.' && !afterPoint); ch = cur.peek()) {
    cur.advance();
    if (ch == '.') {
      afterPoint = true;
      continue;
    }
    d.sawDigit = true;
    const bool leadingZero = d.digits.empty() && ch == '0';
    const bool room = d.digits.size() < kMaxSignificant;
    if (!leadingZero && room)
      d.digits.push_back(ch);
    // A kept fraction digit (or a leading zero of the fraction) shifts the
    // point; an integer digit that does not fit multiplies by ten.
    if (afterPoint && (leadingZero || room))
      --d.scale;
    else if (!afterPoint && !leadingZero && !room)
      ++d.scale;
  }
}

qint64 readExponent(Cursor &cur) {
  const char letter = cur.peek();
  if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd')
    return 0;
  cur.advance();
  bool negative = false;
  if (cur.peek() == '+' || cur.peek() == '-') {
    negative = cur.peek() == '-';
    cur.advance();
  }
  // Without digits the letter was not an exponent; nothing after it is read.
  if (!isDigit(cur.peek()))
    return 0;
  qint64 exponent = 0;
  for (char ch = cur.peek(); isDigit(ch); ch = cur.peek()) {
    exponent = std::min(exponent * 10 + (ch - '0'), kExponentCap);
    cur.advance();
  }
  return negative ? -exponent : exponent;
}

double toDouble(const Decimal &d) {
  if (d.digits.empty())
    return 0;
  // Decimal exponent of the leading digit decides overflow and underflow
  // before the text conversion sees absurd exponents.
  const qint64 leading = d.scale + qint64(d.digits.size()) - 1;
  if (leading > 400)
    return std::numeric_limits<double>::infinity();
  if (leading < -400)
    return 0;
  const std::string text = d.digits + "e" + std::to_string(d.scale);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range)
    return leading > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return value;
}

double readDecimal(Cursor &cur) {
  bool negative = false;
  if (cur.peek() == '+' || cur.peek() == '-') {
    negative = cur.peek() == '-';
    cur.advance();
  }
  Decimal d;
  readMantissa(cur, d);
  if (!d.sawDigit)
    return 0;
  d.scale = std::clamp(d.scale + readExponent(cur), -kExponentCap, kExponentCap);
  const double value = toDouble(d);
  return negative ? -value : value;
}

} // namespace

double LeadingNumber::read(const QByteArray &text) {
  Cursor cur(text);
  double value = 0;
  if (cur.peek() == '&') {
    cur.advance();
    const char kind = cur.peek();
    cur.advance();
    if (kind == 'H' || kind == 'h')
      value = readRadix(cur, 16);
    else if (kind == 'O' || kind == 'o')
      value = readRadix(cur, 8);
  } else {
    value = readDecimal(cur);
  }
  return value == 0 ? 0.0 : value;
}

double LeadingNumber::read(const QString &text) {
  QByteArray ascii;
  ascii.reserve(text.size());
  for (QChar ch : text) {
    if (ch.unicode() >= 0x80)
      break;
    ascii.append(char(ch.unicode()));
  }
  return read(ascii);
}
