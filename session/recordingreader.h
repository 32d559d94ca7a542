#pragma once

#include "recordentry.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>

// Reads a recording back, a piece at a time, so that a large file can be
// taken in while a window stays responsive. A line that does not read is
// skipped and counted; so is a line longer than kMaxLineBytes, of which no
// more than that is ever held. A last line without its line end that does
// not read is a recording cut short (the program stopped while writing):
// it is dropped and tornTail() says so.
class RecordingReader {
public:
  static constexpr qsizetype kMaxLineBytes = 8 * 1024 * 1024;
  static constexpr qsizetype kReadBlock = 256 * 1024;

  bool open(const QString &path);
  // Records from about `maxBytes` more of the file (at least one block).
  QList<RecordEntry> read(qint64 maxBytes);
  bool atEnd() const { return m_atEnd; }
  qint64 position() const { return m_position; }
  qint64 size() const { return m_size; }

  // The first record's fields, once read; empty when the file has none.
  const QJsonObject &header() const { return m_header; }
  int skippedLines() const { return m_skipped; }
  // Why the first line skipped did not read.
  QString firstProblem() const { return m_problem; }
  bool tornTail() const { return m_torn; }
  // What is held of a line whose end has not been read yet.
  qint64 heldBytes() const { return m_partial.size(); }
  // Why the file could not be opened or read.
  QString error() const { return m_error; }

  // The whole file at once; for files known to be small.
  static QList<RecordEntry> readAll(const QString &path, QString *error = nullptr);

private:
  void takeLine(QByteArrayView line, QList<RecordEntry> &out);
  void splitBlock(const QByteArray &block, QList<RecordEntry> &out);
  void finish(QList<RecordEntry> &out);

  QFile m_file;
  qint64 m_size = 0;
  qint64 m_position = 0;
  bool m_atEnd = true;
  QByteArray m_partial; // the start of a line whose end has not been read yet
  bool m_overlong = false;
  bool m_torn = false;
  int m_skipped = 0;
  bool m_first = true;
  QJsonObject m_header;
  QString m_problem;
  QString m_error;
};
