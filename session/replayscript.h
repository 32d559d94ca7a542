#pragma once

#include "recordcursor.h"
#include "recordentry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <optional>

// The device's part of a recording, played against a live application. The
// recording is read as steps: the bytes the application sent (its chunks
// joined, since chunk boundaries depend on timing), then what the device sent
// back before the application spoke again. Whatever the application sends is
// matched byte by byte against the step's bytes; once they are complete, the
// step's replies are due, each after its recorded gap (divided by the speed;
// a speed of 0 plays without waiting).
//
// A byte that differs is a mismatch: it is told once per feed (what came,
// what was expected), the partial match is forgotten, and the step waits for
// its bytes from their start again. Events in the recording play no part.
//
// A recording read from a file is read as the replay goes: matching and
// playing each walk the file with a RecordCursor of their own, so a long
// recording costs a bounded window (kMaxHeldBytes), not its size. Replies are
// taken one at a time, as the player is ready for them. The file is read
// through once before that, so what is no recording of a device is refused
// at once, and lines that do not read are counted before the replay starts.
class ReplayScript {
public:
  static constexpr qsizetype kMaxShownBytes = 64;
  static constexpr qint64 kMaxHeldBytes = 2 * RecordCursor::kMaxHeldBytes;

  struct Reply {
    qint64 delayMicros;
    QByteArray bytes;
    bool operator==(const Reply &) const = default;
  };
  struct Mismatch {
    QByteArray came;     // this attempt's bytes, from its first on (bounded)
    QByteArray expected; // the step's first bytes; empty past the end of the recording
  };
  struct Outcome {
    int completedSteps = 0; // whose replies became due
    std::optional<Mismatch> mismatch;
  };

  // A recording in memory.
  explicit ReplayScript(const QList<RecordEntry> &records = {}, double speed = 1.0);
  // A recording file, read as it goes; error() tells, naming the file, when
  // it cannot be read, does not open with a recording header or holds
  // nothing the device sent.
  ReplayScript(const QString &path, double speed);
  QString error() const;
  // Lines of the file that did not read and were passed over.
  int skippedLines() const { return m_skipped; }
  // One line on those lines and a last line cut short; empty when none.
  QString note() const;

  Outcome feed(QByteArrayView appBytes);
  // The next reply that is due, once: first what the device sent before the
  // application sent anything, then what it sent after each step the
  // application has completed. Nothing while the next one waits for a step.
  std::optional<Reply> takeReply();

  // Every step has been matched.
  bool finished() const { return m_done; }
  // The next bytes the current step waits for, at most kMaxShownBytes of them.
  QByteArray awaited();
  // What the script holds of the recording now.
  qint64 heldBytes() const { return m_requests->heldBytes() + m_replies->heldBytes(); }

private:
  QString survey(const QString &path);
  qint64 scaled(qint64 gapMicros) const;
  void beginStep();
  QByteArray ahead(qsizetype offset);
  void advance(Outcome &out);

  std::unique_ptr<RecordCursor> m_requests; // at the current step's current record
  std::unique_ptr<RecordCursor> m_replies;  // at the next record not yet played or passed
  double m_speed;
  QString m_path;
  QString m_refusal;
  int m_skipped = 0;
  QString m_firstProblem; // why the first line skipped did not read
  bool m_torn = false;
  bool m_done = false;
  qsizetype m_offset = 0;  // within the current record
  qint64 m_matched = 0;    // of the current step
  QByteArray m_head;       // the current step's first bytes, for mismatches
  qint64 m_completed = 0;  // steps matched
  qint64 m_replyStep = 0;  // the step the reply cursor is in (0: before any)
  bool m_afterApp = false; // the reply cursor passed the application's bytes last
  qint64 m_previous = 0;   // the time of the data record the reply cursor passed last
};
