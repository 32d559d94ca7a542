#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Stateless number helpers shared by the display table, the converter window
// and the send-string composer.
namespace Module1 {

// Digits of a whole number in base 2..36, most significant first, upper-case
// letters for 10..35, "0" for zero. A fraction is dropped first. A negative
// number gives its magnitude's digits after a "-"; NaN and infinities give "0";
// a base outside 2..36 gives an empty result.
QByteArray NUMBER_TO_BASE(double number, int base);

// The number that a text of digits denotes in base 2..36, or 0 as soon as one
// character's digit value is not below the base. A character's value is its
// code minus 48, and 7 less again when that is above 9. Characters below "0"
// thus get negative values and ":".."@" the values 3..9; both are taken as
// digits. An empty text and a base outside 2..36 give 0.
double BASE_TO_NUMBER(const QByteArray &text, int base);

// The characters "0".."9" of the text, in order; everything else dropped.
QString KEEP_DIGITS(const QString &text);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// NaN gives 0; values beyond the qint64 range give its nearest limit.
qint64 roundHalfEven(double v);

} // namespace Module1
