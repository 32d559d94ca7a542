#pragma once

#include "linesettings.h"

#include <QMetaType>
#include <QString>

#include <optional>

// The line settings a side is asked to open with: the settings string as it
// was given, and its typed value when it reads as one. The text travels with
// the value so that settings no side can take are refused in the words they
// were typed in.
struct LineChoice {
  QString text;
  std::optional<LineSettings> settings;

  static LineChoice fromText(const QString &text) { return {text, LineSettings::parse(text)}; }
  // Why a side cannot open with them; empty when it can try.
  QString refusal() const {
    return settings ? QString() : "unsupported line settings \"" + text + "\"";
  }
  bool operator==(const LineChoice &) const = default;
};
Q_DECLARE_METATYPE(LineChoice)
