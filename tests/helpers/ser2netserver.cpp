/*
 * Runs ser2net as a child process for one device. start writes a YAML configuration into its own
 * temporary folder, launches the program on it, and waits until the kernel lists the chosen port
 * as listening. kill ends the process, and the destructor calls kill too.
 */
#include "ser2netserver.h"

#include "waitfor.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>

namespace {

const char *const kProgram = "ser2net";

} // namespace

Ser2NetServer::~Ser2NetServer() {
  kill();
}

bool Ser2NetServer::available() {
  return !QStandardPaths::findExecutable(kProgram, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
              .isEmpty();
}

quint16 Ser2NetServer::freePort() {
  QTcpServer probe;
  // Port 0 lets the kernel choose; the probe closes on return, releasing the number for ser2net.
  if (!probe.listen(QHostAddress::LocalHost, 0))
    return 0;
  return probe.serverPort();
}

// Listening, by the kernel's own table: no test connection that ser2net
// would answer by opening the device.
bool Ser2NetServer::listening() const {
  QFile table("/proc/net/tcp");
  if (!table.open(QIODevice::ReadOnly))
    return false;
  // The kernel writes the address in hex with its bytes reversed and the port as four hex digits:
  // port 4000 becomes "0100007F:0FA0". State field 0A means listening.
  const QByteArray local =
      "0100007F:" + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray &line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
      return true;
  }
  return false;
}

bool Ser2NetServer::start(const QString &devicePath, quint16 port) {
  // Kills an earlier run first, so start can be called again.
  kill();
  m_port = port ? port : freePort();
  if (!m_dir.isValid() || m_port == 0)
    return false;
  const QString config = m_dir.path() + "/ser2net.yaml";
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write("%YAML 1.1\n---\n"
             "connection: &remote\n"
             "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
             QByteArray::number(m_port) +
             "\n"
             "  connector: serialdev," +
             QFile::encodeName(devicePath) + ",9600n81,local\n");
  file.close();
  const QString program =
      QStandardPaths::findExecutable(kProgram, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  // -u: no UUCP lock files outside the test's folder.
  m_process.start(program, {"-n", "-d", "-u", "-c", config});
  if (!m_process.waitForStarted(5000))
    return false;
  // Stops waiting early if ser2net exits, as on a bad configuration, then succeeds only if it is
  // still running.
  return waitFor([&] { return listening() || m_process.state() == QProcess::NotRunning; }, 10000) &&
         m_process.state() == QProcess::Running;
}

void Ser2NetServer::kill() {
  if (m_process.state() == QProcess::NotRunning)
    return;
  m_process.kill();
  m_process.waitForFinished(5000);
}

QString Ser2NetServer::output() {
  return QString::fromLocal8Bit(m_process.readAll());
}
