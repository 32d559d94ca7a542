#pragma once

#include "recordentry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The device's part of a recording, played against a live application. The
// recording becomes steps: the bytes the application sent (its chunks joined,
// since chunk boundaries depend on timing), then what the device sent back
// before the application spoke again. Whatever the application sends is
// matched byte by byte against the step's bytes; once they are complete, the
// step's replies are due, each after its recorded gap (divided by the speed;
// a speed of 0 plays without waiting).
//
// A byte that differs is a mismatch: it is told once per feed (what came,
// what was expected), the partial match is forgotten, and the step waits for
// its bytes from their start again. Events in the recording play no part.
class ReplayScript {
public:
  static constexpr qsizetype kMaxShownBytes = 64;

  struct Reply {
    qint64 delayMicros;
    QByteArray bytes;
    bool operator==(const Reply &) const = default;
  };
  struct Mismatch {
    QByteArray came;     // this attempt's bytes, from its first on (bounded)
    QByteArray expected; // the step's bytes; empty past the end of the recording
  };
  struct Outcome {
    QList<Reply> replies;
    std::optional<Mismatch> mismatch;
  };

  explicit ReplayScript(const QList<RecordEntry> &records = {}, double speed = 1.0);

  // What the device sent before the application sent anything; once.
  QList<Reply> opening();
  Outcome feed(QByteArrayView appBytes);

  bool finished() const { return m_step >= m_steps.size(); }
  qsizetype stepCount() const { return m_steps.size(); }
  qsizetype currentStep() const { return m_step; }
  // The bytes the current step still waits for.
  QByteArray awaited() const;

private:
  struct Step {
    QByteArray request;
    QList<Reply> replies;
  };

  qint64 scaled(qint64 gapMicros) const;
  void completeStep(Outcome &out);

  QList<Reply> m_opening;
  QList<Step> m_steps;
  qsizetype m_step = 0;
  qsizetype m_matched = 0;
  double m_speed;
};
