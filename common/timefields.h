#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Names given at start (a capture, a recording) may carry the time of the
// start, so that a service restarted by its manager never writes over the
// file of the run before: "bench-%Y%m%d-%H%M%S" becomes
// "bench-20261218-041503". Only the fields of a date and a time of day are
// known, and "%%" stands for "%".
class TimeFields {
public:
  // The name with its fields filled in from `when` (local time); nothing
  // when the name holds a "%" that starts no known field, with the reason in
  // `why`.
  static std::optional<QString> expand(const QString &name, const QDateTime &when,
                                       QString *why = nullptr);
};
