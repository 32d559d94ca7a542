/*
 * Tests the Module1 helpers. NUMBER_TO_BASE writes the integer part of a double in a base from 2
 * to 36 with upper-case digits, and BASE_TO_NUMBER reads such digits back. KEEP_DIGITS keeps ASCII
 * digits, and roundHalfEven rounds to the nearest integer with halves going to the even one.
 * Out-of-range bases, infinities, NaN and huge values give fixed results instead of hanging or
 * failing.
 */
#include "module1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Module1;

TEST(NumberToBase, GivesDigitsWithoutLeadingZeros) {
  struct Case {
    double number;
    int base;
    const char *digits;
  };
  const Case cases[] = {
      {0, 2, "0"},
      {5, 2, "101"},
      {255, 2, "11111111"},
      {1, 2, "1"},
      {255, 16, "FF"},
      {10, 16, "A"},
      {16, 16, "10"},
      {35, 36, "Z"},
      {36, 36, "10"},
      {0, 16, "0"},
      {9, 10, "9"},
      {1000, 10, "1000"},
      {4294967295.0, 16, "FFFFFFFF"},
      {9007199254740992.0, 16, "20000000000000"},
      {5.75, 2, "101"}, // a fraction is dropped, never turned into a digit
  };
  for (const Case &c : cases)
    EXPECT_EQ(NUMBER_TO_BASE(c.number, c.base), QByteArray(c.digits))
        << c.number << " in base " << c.base;
}

TEST(NumberToBase, OutOfContractArgumentsStayHarmless) {
  EXPECT_EQ(NUMBER_TO_BASE(5, 1), QByteArray());
  EXPECT_EQ(NUMBER_TO_BASE(5, 0), QByteArray());
  EXPECT_EQ(NUMBER_TO_BASE(5, 37), QByteArray());
  EXPECT_EQ(NUMBER_TO_BASE(-5, 2), QByteArray("-101"));
  EXPECT_EQ(NUMBER_TO_BASE(std::numeric_limits<double>::infinity(), 2), QByteArray("0"));
  EXPECT_EQ(NUMBER_TO_BASE(std::nan(""), 16), QByteArray("0"));
  // The largest double has 1024 binary digits; the loop must end.
  const QByteArray huge = NUMBER_TO_BASE(std::numeric_limits<double>::max(), 2);
  EXPECT_EQ(huge.size(), 1024);
  EXPECT_EQ(huge.count('1'), 53);
}

TEST(BaseToNumber, ReadsDigitsOfTheBase) {
  struct Case {
    const char *text;
    int base;
    double value;
  };
  // Characters up to '9' take their code minus '0', and others take their code minus 'A' plus 10.
  // A text is refused only when a value reaches the base, and values below zero pass. So ' ' gives
  // -16, ':' gives 3 and "1@" gives 16 + 9 = 25, while '@' in base 9 gives 9 and is refused.
  const Case cases[] = {
      {"FF", 16, 255},
      {"0D", 16, 13},
      {"1101", 2, 13},
      {"00000101", 2, 5},
      {"11111111", 2, 255},
      {"Z", 36, 35},
      {"10", 36, 36},
      {"0", 2, 0},
      {"7FFFFFFF", 16, 2147483647.0},
      // Invalid texts read as 0 as a whole, not as the digits read so far.
      {"", 16, 0},
      {"2", 2, 0},
      {"102", 2, 0},
      {"G", 16, 0},
      {"1G", 16, 0},
      {"0d", 16, 0},
      {"a", 36, 0},
      {"\xff", 16, 0},
      // Characters below "0" and ":".."@" take the values the digit rule gives.
      {" ", 16, -16},
      {"1 ", 16, 0},
      {":", 16, 3},
      {"@", 16, 9},
      {"1@", 16, 25},
      {"@", 9, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BASE_TO_NUMBER(QByteArray(c.text), c.base), c.value)
        << '"' << c.text << "\" in base " << c.base;
}

TEST(BaseToNumber, RoundTripsEveryByteInBothBases) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(BASE_TO_NUMBER(NUMBER_TO_BASE(b, 2), 2), b);
    EXPECT_EQ(BASE_TO_NUMBER(NUMBER_TO_BASE(b, 16), 16), b);
  }
}

TEST(BaseToNumber, HugeTextsNeitherHangNorGiveNaN) {
  EXPECT_EQ(BASE_TO_NUMBER(QByteArray(5000, '0'), 2), 0);
  // 5000 hex digits exceed the double range, so the sum saturates to infinity rather than becoming
  // NaN.
  EXPECT_EQ(BASE_TO_NUMBER(QByteArray(5000, 'F'), 16), std::numeric_limits<double>::infinity());
  EXPECT_EQ(BASE_TO_NUMBER("5", 1), 0);
  EXPECT_EQ(BASE_TO_NUMBER("5", 40), 0);
}

TEST(KeepDigits, KeepsOnlyAsciiDigitsInOrder) {
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {"COM12", "12"},
      {"", ""},
      {"abc", ""},
      {"1a2b3", "123"},
      {"/dev/ttyUSB0", "0"},
      {QString::fromUtf8("\xd9\xa3"
                         "4"),
       "4"}, // other scripts' digits are not ours
  };
  for (const Case &c : cases)
    EXPECT_EQ(KEEP_DIGITS(c.in), c.out) << c.in.toStdString();
}

// Values beyond qint64 clamp to its limits and NaN gives 0; 4503599627370495.5 is exactly
// representable, and its odd integer part makes it round up.
TEST(RoundHalfEven, RoundsHalvesToEven) {
  struct Case {
    double v;
    qint64 r;
  };
  const Case cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-1.5, -2},
      {-2.5, -2},
      {2.4, 2},
      {2.6, 3},
      {-2.6, -3},
      {7, 7},
      {0, 0},
      {1e300, std::numeric_limits<qint64>::max()},
      {-1e300, std::numeric_limits<qint64>::min()},
      {std::nan(""), 0},
      {4503599627370495.5, 4503599627370496},
  };
  for (const Case &c : cases)
    EXPECT_EQ(roundHalfEven(c.v), c.r) << c.v;
}
