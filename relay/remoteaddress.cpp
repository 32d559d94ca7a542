#include "remoteaddress.h"

#include <QHostAddress>

#include <algorithm>

namespace {

const QString kScheme = "rfc2217://";

// A host name: letters, digits, dots and hyphens only, so nothing else in the
// box can reach the resolver.
bool isHostName(const QString &host) {
  if (host.isEmpty() || host.size() > 253)
    return false;
  for (QChar c : host) {
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '.' && c != '-')
      return false;
  }
  return true;
}

} // namespace

bool RemoteAddress::isRemote(const QString &text) {
  return text.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<RemoteAddress> RemoteAddress::parse(const QString &text) {
  if (!isRemote(text))
    return std::nullopt;
  const QString rest = text.mid(kScheme.size());
  // Splitting at the last colon keeps an IPv6 host intact: "[::1]:4000" gives host "[::1]" and
  // port "4000".
  const qsizetype colon = rest.lastIndexOf(':');
  if (colon < 0)
    return std::nullopt;
  QString host = rest.left(colon);
  const QString portText = rest.mid(colon + 1);
  // The five-digit cap keeps toUInt within range before the 1–65535 check.
  if (portText.isEmpty() || portText.size() > 5 ||
      !std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); }))
    return std::nullopt;
  const uint port = portText.toUInt();
  if (port < 1 || port > 65535)
    return std::nullopt;
  if (host.startsWith('[') && host.endsWith(']')) {
    host = host.mid(1, host.size() - 2);
    if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
      return std::nullopt;
  } else if (!isHostName(host)) {
    return std::nullopt;
  }
  return RemoteAddress{host, quint16(port)};
}
