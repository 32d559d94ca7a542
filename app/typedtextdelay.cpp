#include "typedtextdelay.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

TypedTextDelay::TypedTextDelay(QObject *parent) : QObject(parent) {}

void TypedTextDelay::watch(QComboBox *box) {
  auto *timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(PauseMs);
  m_timers.insert(box, timer);
  connect(timer, &QTimer::timeout, this, [this, box] { emit typed(box); });
  connect(box->lineEdit(), &QLineEdit::textEdited, timer, qOverload<>(&QTimer::start));
  // The box reports a pick of a listed text on Return before the line edit
  // does, so a listed name is applied once, as the pick.
  connect(box, &QComboBox::activated, this, [this, box] { drop(box); });
  connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this, box] { finish(box); });
}

void TypedTextDelay::finish(QComboBox *box) {
  if (!isWaiting(box))
    return;
  m_timers.value(box)->stop();
  emit typed(box);
}

void TypedTextDelay::drop(QComboBox *box) {
  if (QTimer *timer = m_timers.value(box))
    timer->stop();
}

bool TypedTextDelay::isWaiting(QComboBox *box) const {
  const QTimer *timer = m_timers.value(box);
  return timer && timer->isActive();
}
