#pragma once

#include <QMetaType>
#include <QString>

// Which device the device side opens: a tty by its path (a COMn name is
// turned into its device node here, so the name keeps its number), or a port
// served over the network. `text` is what was asked for, as given.
struct PortAddress {
  enum class Kind { None, Path, Remote };

  Kind kind = Kind::None;
  QString text;
  // The device node for a path; empty for a COMn number that maps to none.
  QString path;
  // The number of a COMn name; 0 for a path or a remote address.
  int number = 0;

  // From a device box text: "COMn", "/dev/...", or "rfc2217://HOST:PORT".
  static PortAddress fromText(const QString &text);
  bool isPath() const { return kind == Kind::Path; }
  bool isRemote() const { return kind == Kind::Remote; }
  // The number in a COMn name ("COM03" is 3); 0 when it has none.
  static int numberOf(const QString &text);
  // Whether this names the port the virtual side offers (by its COMn name,
  // its link or its slave node), so the relay would talk to itself. The
  // link counts before the virtual side has said which slave it opened.
  bool namesVirtualPort(const QString &virtualText, const QString &virtualLink,
                        const QString &virtualSlave) const;
  // What the side opens, or waits for: the node, or the remote address.
  QString target() const { return kind == Kind::Remote ? text : path; }
  bool operator==(const PortAddress &) const = default;
};
Q_DECLARE_METATYPE(PortAddress)
