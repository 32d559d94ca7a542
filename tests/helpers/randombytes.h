#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Reproducible random traffic: every byte value, in no order a relay could fake.
inline QByteArray randomBytes(qsizetype size, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i)
    bytes[i] = char(gen.bounded(256));
  return bytes;
}
