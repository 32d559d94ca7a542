#pragma once

#include "recordentry.h"
#include "recordingreader.h"

#include <QList>
#include <QString>

// Walks the data records of a recording in order (events and empty chunks
// are passed over), from a list in memory or from a file read as it goes.
// From a file only a window is held: the records not yet passed that the
// last read brought, and those since the mark while they stay within
// kKeepBytes, so that a caller can go back to the mark cheaply. A mark whose
// records no longer fit is given up: going back to it then reads the file
// again from its start. Sizes count each record's bytes plus
// kRecordOverhead, so many tiny records count for what they cost.
class RecordCursor {
public:
  static constexpr qint64 kKeepBytes = 1024 * 1024;
  static constexpr qint64 kRecordOverhead = 64;
  // What one cursor holds at most, for recordings whose lines are shorter
  // than a read block (every chunk the relay takes is).
  static constexpr qint64 kMaxHeldBytes = kKeepBytes + 2 * RecordingReader::kReadBlock;

  explicit RecordCursor(const QList<RecordEntry> &records = {});
  // Reads `path` from its start; false, with error(), when it cannot.
  bool open(const QString &path);
  QString error() const { return m_error; }

  // The record `ahead` places after the current one, reading on as needed;
  // null past the end.
  const RecordEntry *at(qsizetype ahead = 0);
  void next();
  void mark();
  void backToMark();
  // The time of the recording's first record of any kind (its header).
  qint64 firstTime() const { return m_firstTime; }
  // What the window holds now, counted as above.
  qint64 heldBytes() const { return m_held; }

private:
  void take(const QList<RecordEntry> &records);
  bool readMore();
  void dropPassed();
  static qint64 cost(const RecordEntry &e) { return e.bytes.size() + kRecordOverhead; }

  QString m_path; // empty for a list in memory
  RecordingReader m_reader;
  QList<RecordEntry> m_window;
  qsizetype m_at = 0;      // the current record in m_window
  qsizetype m_markAt = -1; // the mark in m_window; -1 when none or given up
  qint64 m_base = 0;       // the number of data records before m_window's first
  qint64 m_markNumber = 0; // the mark's number among all data records
  qint64 m_held = 0;
  qint64 m_firstTime = 0;
  bool m_timeKnown = false;
  QString m_error;
};
