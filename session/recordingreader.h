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
// it is dropped and tornTail() says so. The end record is no entry: ended()
// tells that it closed what was read.
class RecordingReader {
public:
  static constexpr qsizetype kMaxLineBytes = 8 * 1024 * 1024;
  static constexpr qsizetype kReadBlock = 256 * 1024;
  // What firstLine() keeps of that line.
  static constexpr qsizetype kFirstLineBytes = 40;

  // Only a regular file is read: a FIFO, a device or a folder is refused
  // at once rather than waited on or read without end.
  bool open(const QString &path);
  // Records from about `maxBytes` more of the file (at least one block).
  QList<RecordEntry> read(qint64 maxBytes);
  bool atEnd() const { return m_atEnd; }
  qint64 position() const { return m_position; }
  qint64 size() const { return m_size; }

  // Whether the file's first line (blank lines aside) is a header, once read,
  // and its fields besides "t" and "type".
  bool hasHeader() const { return m_hasHeader; }
  const QJsonObject &header() const { return m_header; }
  // Whether that first line has been read, and its first kFirstLineBytes
  // (one more when it is longer).
  bool firstLineRead() const { return !m_first; }
  QByteArray firstLine() const { return m_firstLine; }
  // The last record read was the end record.
  bool ended() const { return m_ended; }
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
  void noteFirstLine(QByteArrayView start, QByteArrayView more = {});

  QFile m_file;
  QString m_path;
  qint64 m_size = 0;
  qint64 m_position = 0;
  bool m_atEnd = true;
  QByteArray m_partial; // the start of a line whose end has not been read yet
  bool m_overlong = false;
  bool m_torn = false;
  int m_skipped = 0;
  bool m_first = true;
  QByteArray m_firstLine;
  bool m_ended = false;
  bool m_hasHeader = false;
  QJsonObject m_header;
  QString m_problem;
  QString m_error;
};
