#pragma once

#include "screenconverter.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

// What the traffic view holds: the shown characters as one string with "\n"
// line breaks, where each line starts, which colour each character has, and
// how the lines wrap into rows of a given number of columns.
//
// Offsets count characters from the first one appended since the last clear
// and keep their meaning when the oldest characters are dropped, so nothing
// that refers to later text has to move. An append costs in proportion to
// what it adds; only dropping old text and rewrapping touch every line, and
// dropping happens once per quarter of the bound, so it stays in proportion
// to what is appended too.
class TrafficText {
public:
  // The most characters kept; beyond it the oldest go, down to kKeptAfterTrim.
  static constexpr qsizetype kMaxKeptChars = 4 * 1024 * 1024;
  static constexpr qsizetype kKeptAfterTrim = kMaxKeptChars / 4 * 3;

  struct Line {
    qint64 start;    // offset of its first character
    qint64 firstRow; // rows above it, at the current column count
  };
  struct Run {
    qint64 start;
    QColor colour;
  };

  TrafficText();

  void clear();
  void append(const QByteArray &displayText, const QColor &colour);

  qint64 begin() const { return m_begin; }
  qint64 end() const { return m_begin + m_text.size(); }
  // Characters from `from` on; valid up to end() until the next change.
  const QChar *charsAt(qint64 from) const { return m_text.constData() + (from - m_begin); }
  QString text(qint64 from, qint64 to) const;
  const QString &allText() const { return m_text; }

  qsizetype lineCount() const { return m_lines.size(); }
  const Line &line(qsizetype index) const { return m_lines[index]; }
  // Offset of the line's break, or end() for the last line.
  qint64 lineEnd(qsizetype index) const;
  qsizetype lineAt(qint64 offset) const;

  qsizetype runCount() const { return m_runs.size(); }
  const Run &run(qsizetype index) const { return m_runs[index]; }
  qint64 runEnd(qsizetype index) const;
  qsizetype runAt(qint64 offset) const;
  QList<QPair<QString, QColor>> colourRuns() const;

  int columns() const { return m_columns; }
  // Rewraps every line: costs one step per line, so only for a new width.
  void setColumns(int columns);
  qint64 rowsOf(qsizetype line) const;
  qint64 rowCount() const;
  qsizetype lineAtRow(qint64 row) const;
  qint64 rowOf(qint64 offset) const;

  // Characters converted and lines or runs touched since construction: what
  // shows that the cost of an append does not depend on what is held.
  qint64 work() const { return m_work; }

private:
  void indexLines(qsizetype from);
  void dropBefore(qint64 offset);
  void rewrap();
  qint64 rowsFor(qint64 length) const;

  ScreenConverter m_converter;
  QString m_text;
  qint64 m_begin = 0;
  QList<Line> m_lines;
  QList<Run> m_runs;
  int m_columns = 80;
  qint64 m_work = 0;
};
