#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when a tty descriptor hangs up: a USB adapter pulled out, or the
// master of a pseudo-terminal closed. Qt Serial Port reads such a port as
// an endless end-of-file and reports nothing, so the hang-up is watched
// here on its own, through an epoll set that only a hang-up or an error
// makes readable (no data wakes it).
class HangUpWatch : public QObject {
  Q_OBJECT
public:
  explicit HangUpWatch(QObject *parent = nullptr);
  ~HangUpWatch() override;

  // Watches `fd` until stop(); false (errno text in `reason`) if that cannot be done.
  bool watch(int fd, QString *reason = nullptr);
  void stop();

signals:
  void hungUp();

private:
  void onReadable();

  int m_epoll = -1;
  QSocketNotifier *m_notifier = nullptr;
};
