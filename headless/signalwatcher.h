#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the event loop, so a
// stop by signal runs the same shutdown as closing the top window. The
// handler itself only writes one byte to a pipe.
class SignalWatcher : public QObject {
  Q_OBJECT
public:
  explicit SignalWatcher(QObject *parent = nullptr);
  ~SignalWatcher() override;

signals:
  void stopRequested(int signalNumber);

private:
  void onReadable();

  QSocketNotifier *m_notifier = nullptr;
};
