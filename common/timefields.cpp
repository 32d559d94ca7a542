/*
 * Expands a name pattern for one moment. Each "%" followed by Y, m, d, H, M, S or "%" is replaced
 * by that zero-padded date or time field, and every other character is copied. Any other "%"
 * sequence fails the whole expansion and, when why is given, stores a reason there.
 */
#include "timefields.h"

namespace {

// The field's value, or an empty string for a letter that is no field.
QString field(QChar letter, const QDateTime &when) {
  const QDate date = when.date();
  const QTime time = when.time();
  const auto twoDigits = [](int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QChar('0'));
  };
  switch (letter.unicode()) {
  case 'Y':
    // The year is padded to four digits, so 987 gives 0987.
    return QStringLiteral("%1").arg(date.year(), 4, 10, QChar('0'));
  case 'm':
    return twoDigits(date.month());
  case 'd':
    return twoDigits(date.day());
  case 'H':
    return twoDigits(time.hour());
  case 'M':
    return twoDigits(time.minute());
  case 'S':
    return twoDigits(time.second());
  case '%':
    // This case returns a non-empty value, so "%%" passes the emptiness check in expand and yields
    // a single "%".
    return QStringLiteral("%");
  default:
    return {};
  }
}

} // namespace

std::optional<QString> TimeFields::expand(const QString &name, const QDateTime &when,
                                          QString *why) {
  QString out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      out += name[i];
      continue;
    }
    // A "%" at the very end has no letter after it, so it fails just like an unknown field.
    const QString value = i + 1 < name.size() ? field(name[i + 1], when) : QString();
    if (value.isEmpty()) {
      if (why)
        *why =
            QStringLiteral("\"%1\" holds a %-field other than %Y %m %d %H %M %S and %%").arg(name);
      return std::nullopt;
    }
    out += value;
    // Skips the field letter that was just expanded.
    ++i;
  }
  return out;
}
