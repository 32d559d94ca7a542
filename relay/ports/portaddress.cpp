#include "portaddress.h"

#include "module1.h"
#include "portnames.h"
#include "remoteaddress.h"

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
  bool ok = false;
  const int n = Module1::KEEP_DIGITS(text).left(9).toInt(&ok);
  a.number = ok ? n : 0;
  a.path = PortNames::deviceForNumber(a.number);
  return a;
}
