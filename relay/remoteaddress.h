#pragma once

#include <QString>

#include <optional>

// A device box text naming a port served over the network:
// "rfc2217://HOST:PORT", with an IPv6 host in brackets ("rfc2217://[::1]:2217").
struct RemoteAddress {
  QString host;
  quint16 port = 0;

  // Whether the text asks for a remote port at all, well formed or not.
  static bool isRemote(const QString &text);
  // The host and port, or nothing when the text is not a usable address.
  static std::optional<RemoteAddress> parse(const QString &text);
};
