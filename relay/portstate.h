#pragma once

#include <QMetaType>
#include <QString>

// What the relay knows of one side. The windows turn it into a caption and
// a colour; the relay itself never deals in either.
struct PortState {
  enum class Kind {
    Closed,              // not opened yet, or closed for a reopen
    Open,                // opened by the program, or the application opened the virtual port
    ClosedByApplication, // the application closed the virtual port; the side stays open
    Error                // an open failed or was refused; `reason` says why
  };

  Kind kind = Kind::Closed;
  QString reason;

  static PortState open() { return {Kind::Open, {}}; }
  static PortState error(const QString &why) { return {Kind::Error, why}; }
  bool isError() const { return kind == Kind::Error; }
  bool operator==(const PortState &) const = default;
};

Q_DECLARE_METATYPE(PortState)
