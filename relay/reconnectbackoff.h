#pragma once

#include <QObject>

class QTimer;

// When to try a lost connection again: soon at first, then less and less
// often while it keeps failing, so that a server that is gone for long is
// not hammered and one that is back soon is found soon.
class ReconnectBackoff : public QObject {
  Q_OBJECT
public:
  static constexpr int kFirstMs = 500;
  static constexpr int kLongestMs = 30000;

  explicit ReconnectBackoff(QObject *parent = nullptr);

  // Tries again after the present wait, which doubles for the next time.
  void schedule();
  // The connection is made: the next loss starts from the first wait again.
  void reset();
  // Nothing more is tried, until the next schedule().
  void stop();
  bool isScheduled() const;
  int nextWaitMs() const { return m_waitMs; }

signals:
  void due();

private:
  QTimer *m_timer;
  int m_waitMs = kFirstMs;
};
