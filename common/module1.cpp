#include "module1.h"

#include <cmath>
#include <limits>

namespace {

bool isValidBase(int base) {
  return base >= 2 && base <= 36;
}

char digitChar(int value) {
  return char(value < 10 ? 48 + value : 55 + value);
}

int digitValue(unsigned char ch) {
  int value = int(ch) - 48;
  if (value > 9)
    value -= 7;
  return value;
}

} // namespace

namespace Module1 {

QByteArray NUMBER_TO_BASE(double number, int base) {
  if (!isValidBase(base))
    return {};
  if (!std::isfinite(number))
    return QByteArray("0");
  const bool negative = number < 0;
  double rest = std::floor(std::fabs(number));
  QByteArray digits;
  // fmod is exact, so each digit is right even where number / base would
  // round; floor(rest / base) strictly shrinks, so the loop always ends.
  do {
    int r = int(std::fmod(rest, base));
    r = qBound(0, r, base - 1);
    digits.prepend(digitChar(r));
    rest = std::floor(rest / base);
  } while (rest != 0);
  if (negative && digits != "0")
    digits.prepend('-');
  return digits;
}

double BASE_TO_NUMBER(const QByteArray &text, int base) {
  if (!isValidBase(base))
    return 0;
  // Horner's scheme gives the same sum as weighting each digit by its
  // distance from the end, but once it overflows it stays at infinity
  // instead of mixing infinities into NaN on very long texts.
  double result = 0;
  for (char ch : text) {
    const int value = digitValue(static_cast<unsigned char>(ch));
    if (value >= base)
      return 0;
    result = result * base + value;
  }
  return result;
}

QString KEEP_DIGITS(const QString &text) {
  QString digits;
  for (QChar ch : text) {
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
      digits.append(ch);
  }
  return digits;
}

qint64 roundHalfEven(double v) {
  if (std::isnan(v))
    return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit)
    return std::numeric_limits<qint64>::max();
  if (v < -kLimit)
    return std::numeric_limits<qint64>::min();
  const double lower = std::floor(v);
  const double diff = v - lower;
  double result = lower;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0))
    result = lower + 1;
  if (result >= kLimit)
    return std::numeric_limits<qint64>::max();
  return qint64(result);
}

} // namespace Module1
