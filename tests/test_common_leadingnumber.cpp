/*
 * Tests LeadingNumber::read, which takes the number at the start of a text and returns 0 when
 * there is none. Blanks, tabs and line feeds are skipped anywhere, even inside the number, while a
 * carriage return or NUL ends it. A number may have a sign, a point and an exponent led by E or D,
 * and &H or &O starts hex or octal. Overflow gives infinity and underflow gives 0. expectReads
 * checks each case and also that no text gives negative zero.
 */
#include "leadingnumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  QByteArray text;
  double value;
};

void expectReads(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    const double v = LeadingNumber::read(c.text);
    EXPECT_EQ(v, c.value) << '"' << c.text.toStdString() << '"';
    // Texts such as -0 and -1e-999 could yield negative zero, which compares equal to 0 and would
    // pass the first check.
    EXPECT_FALSE(std::signbit(v) && v == 0) << "negative zero from " << c.text.toStdString();
  }
}

} // namespace

TEST(LeadingNumber, DecimalForms) {
  expectReads({
      {"9600", 9600},
      {"+5", 5},
      {"-5", -5},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"9600.5", 9600.5},
      {"007", 7},
      {"0.05", 0.05},
      {"12abc", 12},
      {"1,5", 1},
      {"5-", 5},
      {"-0", 0},
      {"0.0", 0},
  });
}

TEST(LeadingNumber, TextsWithoutANumberReadZero) {
  expectReads({
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+", 0},
      {"+.", 0},
      {".", 0},
      {"--5", 0},
      {"+-5", 0},
      {"E3", 0},
      {".E3", 0},
      {"\r5", 0},
      {"&", 0},
      {"&X5", 0},
      {"&H", 0},
      {"&O", 0},
      {"&HG", 0},
      {QByteArray("\0"
                  "5",
                  2),
       0},
  });
}

TEST(LeadingNumber, SkipsBlanksTabsAndLineFeedsEverywhere) {
  expectReads({
      {"  12  3", 123},
      {" 1 2", 12},
      {"\t\n5", 5},
      {"- 5", -5},
      {"1 . 5", 1.5},
      {"1 e 3", 1000},
      {"& H F F", 255},
      {"1\t2\n3", 123},
      {"1\r2", 1},
  });
}

TEST(LeadingNumber, Exponents) {
  expectReads({
      {"1e3", 1000},
      {"1E3", 1000},
      {"1D2", 100},
      {"1d2", 100},
      {"2.5e-1", 0.25},
      {"1E+2", 100},
      {"1E", 1},
      {"1E+", 1},
      {"1E-x", 1},
      {"1Ex", 1},
      {"1.5E3.2", 1500},
      {"-1.5e-1", -0.15},
  });
}

// A sign before & ends the read, and a digit outside the base ends it too, so &O78 stops at 8.
TEST(LeadingNumber, HexAndOctal) {
  expectReads({
      {"&HFF", 255},
      {"&hff", 255},
      {"&H0a", 10},
      {"&O17", 15},
      {"&o17", 15},
      {"&O8", 0},
      {"&O78", 7},
      {"&H1G", 1},
      {"&HFFFF", 65535},
      {"&HFFFFFFFF", 4294967295.0},
      {"-&H10", 0},
  });
}

TEST(LeadingNumber, ExtremeMagnitudesNeverFail) {
  expectReads({
      {"1e308", 1e308},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0},
      {"0e99999", 0},
      {"1e99999999999999999999999", kInf},
      {"1e-99999999999999999999999", 0},
      {"4.9e-324", 4.9e-324},
      {"1e-400", 0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.8e308", kInf},
  });
  // Megabytes of digits: the value is rounded correctly or overflows, and
  // reading stays fast.
  const QByteArray manyDigits = "1" + QByteArray(2'000'000, '0');
  EXPECT_EQ(LeadingNumber::read(manyDigits), kInf);
  // 2'000'000 zeros then 1 make 10^-2000001, and the exponent brings it back to exactly 1.
  EXPECT_EQ(LeadingNumber::read("0." + QByteArray(2'000'000, '0') + "1e2000001"), 1.0);
  EXPECT_EQ(LeadingNumber::read("12345678901234567890123456789" + QByteArray(1000, '0') + "e-1000"),
            12345678901234567890123456789.0);
  // 1000 hex digits carry 4000 bits, far past the largest double.
  EXPECT_EQ(LeadingNumber::read("&H" + QByteArray(1000, 'F')), kInf);
  EXPECT_EQ(LeadingNumber::read(QByteArray(3'000'000, ' ') + "7"), 7);
}

TEST(LeadingNumber, TextOverloadStopsAtCharactersBeyondAscii) {
  EXPECT_EQ(LeadingNumber::read(QString("9600")), 9600);
  EXPECT_EQ(LeadingNumber::read(QString::fromUtf8("12\xe2\x82\xac"
                                                  "3")),
            12);
  EXPECT_EQ(LeadingNumber::read(QString::fromUtf8("\xef\xbc\x99")), 0); // full-width 9
  EXPECT_EQ(LeadingNumber::read(QString(" &hff")), 255);
}
