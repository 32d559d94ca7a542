#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

class QSocketNotifier;

// Bytes on their way out through a non-blocking descriptor. What the kernel
// does not take at once waits here and goes out when the descriptor becomes
// writable. The queue outlives the descriptor: detaching keeps what waits,
// and attaching a new descriptor sends it there first, in order.
class OutputQueue : public QObject {
  Q_OBJECT
public:
  explicit OutputQueue(QObject *parent = nullptr);
  ~OutputQueue() override;

  void attach(int fd);
  void detach();
  bool attached() const { return m_fd >= 0; }

  // Writes what the descriptor takes now and queues the rest. While nothing
  // waits, the bytes go out straight from the caller's buffer: only what the
  // kernel does not take at once is copied.
  void append(QByteArrayView data);
  qint64 size() const { return m_data.size() - m_offset; }
  // Drops what waits and answers how many bytes that was.
  qint64 clear();
  // Hands over what waits, for another way out.
  QByteArray take();

signals:
  // Bytes went out, so there is room again.
  void progressed();
  // The descriptor refused the bytes for good (errno text). It is given up
  // (detached); what waits is kept for the next one attached.
  void failed(const QString &reason);

private:
  void flush();
  // Writes from `data` until the kernel takes no more; answers the errno of
  // a failure for good, or 0. `written` counts what went.
  int writeOut(QByteArrayView data, qsizetype &written);
  void giveUp(int error, qint64 written);
  void watch(bool on);

  int m_fd = -1;
  QByteArray m_data;
  qsizetype m_offset = 0;
  QSocketNotifier *m_notifier = nullptr;
};
