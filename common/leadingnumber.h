#pragma once

#include <QByteArray>
#include <QString>

// Reads the number at the start of a text the way every numeric field of the
// program is read:
// - blanks, tabs and line feeds are skipped wherever they stand, also between
//   digits (" 1 2" reads 12); a carriage return is not skipped;
// - an optional sign, digits with at most one "." as the decimal point (never
//   the locale's), and an optional exponent: E or D in either case, an optional
//   sign and digits; an exponent letter without digits after it ends the number
//   before the letter ("1E" reads 1);
// - or "&H" and hexadecimal digits, or "&O" and octal digits (either letter
//   case), read as unsigned values;
// - reading stops at the first character that cannot continue the number, and
//   a text without a number reads as 0 (never -0).
// Values too large for a double read as +/-infinity, values too small as 0;
// no length of text or exponent can make it fail.
class LeadingNumber {
public:
  static double read(const QByteArray &text);
  // Characters beyond ASCII cannot belong to a number and end it.
  static double read(const QString &text);
};
