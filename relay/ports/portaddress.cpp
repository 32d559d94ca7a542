/*
 * Turns device box text into a PortAddress and checks whether an address is the virtual side's own
 * port. fromText tries a remote address first, then a path, and otherwise maps the COMn number to
 * a node; namesVirtualPort matches by name, by resolved path or by number.
 */
#include "portaddress.h"

#include "module1.h"
#include "portnames.h"
#include "remoteaddress.h"

#include <QDir>
#include <QFileInfo>

PortAddress PortAddress::fromText(const QString &text) {
  PortAddress a;
  a.text = text;
  if (RemoteAddress::isRemote(text)) {
    a.kind = Kind::Remote;
    return a;
  }
  a.kind = Kind::Path;
  if (PortNames::isPath(text)) {
    a.path = text;
    return a;
  }
  a.number = numberOf(text);
  a.path = PortNames::deviceForNumber(a.number);
  return a;
}

int PortAddress::numberOf(const QString &text) {
  bool ok = false;
  // At most nine characters are parsed, so all-digit text stays within int; a failed parse gives
  // 0.
  const int n = Module1::KEEP_DIGITS(text).left(9).toInt(&ok);
  return ok ? n : 0;
}

bool PortAddress::namesVirtualPort(const QString &virtualText, const QString &virtualLink,
                                   const QString &virtualSlave) const {
  if (isRemote())
    return false; // a port on another machine is never this one's virtual port
  if (text == QString(virtualText).remove("COM"))
    return true;
  if (PortNames::isPath(text)) {
    const QFileInfo info(text);
    // canonicalFilePath is empty for a file that does not exist, hence the emptiness check on
    // virtualSlave.
    if (!virtualSlave.isEmpty() && info.canonicalFilePath() == virtualSlave)
      return true;
    return !virtualLink.isEmpty() &&
           QDir::cleanPath(info.absoluteFilePath()) == QDir::cleanPath(virtualLink);
  }
  return number != 0 && number == numberOf(virtualText);
}
