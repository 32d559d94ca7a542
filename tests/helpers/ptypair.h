#pragma once

#include <QByteArray>
#include <QString>

// A raw pseudo-terminal pair for tests: the test holds the master and hands
// the slave's path to the code under test as a device, or opens an existing
// tty path (such as the virtual port's link) as the application would.
class TestTty {
public:
  // A new pair; the test owns the master end.
  static TestTty createPair();
  // Opens an existing tty path, raw, non-blocking, as an application would.
  static TestTty openPath(const QString &path);
  TestTty(TestTty &&other) noexcept;
  TestTty &operator=(TestTty &&other) noexcept;
  TestTty(const TestTty &) = delete;
  ~TestTty();

  bool isValid() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  QString slavePath() const { return m_slavePath; }
  // Writes everything, running the event loop while the other end is full.
  bool writeAll(const QByteArray &data, int timeoutMs = 10000);
  QByteArray readAvailable();
  // Reads until `count` bytes arrived or the deadline passed, running the event loop.
  QByteArray readExactly(qsizetype count, int timeoutMs = 10000);
  bool setBaudAndStopBits(int baud, bool twoStopBits);
  void close();

private:
  TestTty() = default;
  int m_fd = -1;
  int m_peerFd = -1; // keeps a pair's slave open so the master never sees a hang-up
  QString m_slavePath;
};
