#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real ser2net serving one device path over Telnet with the COM-PORT-OPTION
// (RFC 2217) on 127.0.0.1, from a configuration file of its own in a
// temporary folder. It runs in the foreground and is killed by the test or
// when this object goes.
class Ser2NetServer {
public:
  Ser2NetServer() = default;
  Ser2NetServer(const Ser2NetServer &) = delete;
  ~Ser2NetServer();

  static bool available();
  // Starts serving `devicePath` on `port` (0: a free port is picked) and
  // waits until the port accepts connections.
  bool start(const QString &devicePath, quint16 port = 0);
  // Ends it at once (SIGKILL), as a crash or a pulled network cable would.
  void kill();
  quint16 port() const { return m_port; }
  QString url() const { return "rfc2217://127.0.0.1:" + QString::number(m_port); }
  QString output();

private:
  static quint16 freePort();
  bool listening() const;

  QTemporaryDir m_dir;
  QProcess m_process;
  quint16 m_port = 0;
};
