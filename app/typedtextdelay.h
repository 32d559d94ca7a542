#pragma once

#include <QHash>
#include <QObject>

class QComboBox;
class QTimer;

// Holds back a box's typed text until the typing is over: a pause of
// PauseMs, Return, or the box losing the focus. Typing "/dev/ttyUSB10" must
// not open /dev/ttyUSB1 on the way (and pulse its DTR), nor "115200" reopen
// the device at 1, 11, 115 ... baud. A pick from the box's list is applied by
// its own handling, so it drops what was waiting.
class TypedTextDelay : public QObject {
  Q_OBJECT
public:
  static constexpr int PauseMs = 600;

  explicit TypedTextDelay(QObject *parent = nullptr);
  void watch(QComboBox *box);
  // Applies the box's typed text now if some is waiting.
  void finish(QComboBox *box);
  // Forgets what the box was waiting for: a text set by the program or a pick
  // takes its place.
  void drop(QComboBox *box);
  bool isWaiting(QComboBox *box) const;

signals:
  // The typed text of the box is to be used now.
  void typed(QComboBox *box);

private:
  QHash<QComboBox *, QTimer *> m_timers;
};
