/*
 * Holds the traffic view's text as a sliding window over an absolute character stream. m_begin is
 * the absolute offset of m_text's first character, and lines and colour runs keep absolute starts,
 * so offsets held elsewhere stay meaningful after the head is dropped. append converts display
 * bytes, opens a run when the colour changes, indexes new line breaks, and trims once the text
 * passes kMaxKeptChars. Each line's firstRow depends on the column count and is renumbered by
 * rewrap after every trim or width change. m_work adds up the characters and entries touched.
 */
#include "traffictext.h"

#include <QStringView>

#include <algorithm>

TrafficText::TrafficText() {
  clear();
}

void TrafficText::clear() {
  m_converter.reset();
  // The memory stays for the next text: the program empties the view every
  // few thousand characters, and fresh memory costs a page fault per page.
  m_text.truncate(0);
  m_begin = 0;
  // m_lines is never empty: rowCount, lineEnd and dropBefore read its first and last entries
  // without a check.
  m_lines.resize(1);
  m_lines.front() = Line{0, 0};
  m_runs.resize(0);
}

void TrafficText::append(const QByteArray &displayText, const QColor &colour) {
  qsizetype from = 0;
  if (displayText.size() > kKeptAfterTrim) {
    // Only the tail can be kept: its head is never converted, and nothing
    // held so far survives it.
    from = displayText.size() - kKeptAfterTrim;
    // Skipping the head keeps the converter's state in step with the bytes that are actually
    // converted.
    m_converter.skip(displayText.constData(), from);
    dropBefore(end());
  }
  const qsizetype oldSize = m_text.size();
  m_text.resize(oldSize + (displayText.size() - from));
  const qsizetype added = m_converter.convert(displayText.constData() + from,
                                              displayText.size() - from, m_text.data() + oldSize);
  // The buffer was sized at one character per byte; it is cut back to what the converter wrote.
  m_text.truncate(oldSize + added);
  m_work += displayText.size() - from;
  // An append that yields no characters opens no run and indexes no line.
  if (added == 0)
    return;
  if (m_runs.isEmpty() || m_runs.back().colour != colour)
    m_runs.append(Run{m_begin + oldSize, colour});
  // Only the new text is scanned for breaks.
  indexLines(oldSize);
  if (m_text.size() > kMaxKeptChars)
    dropBefore(end() - kKeptAfterTrim);
}

void TrafficText::indexLines(qsizetype from) {
  const QStringView text(m_text);
  for (qsizetype at = text.indexOf(QLatin1Char('\n'), from); at >= 0;
       at = text.indexOf(QLatin1Char('\n'), at + 1)) {
    const Line &last = m_lines.back();
    const qint64 breakOffset = m_begin + at;
    // With 10 columns, a previous line starting at 0 with firstRow 0 and a break at 25 gives a new
    // line starting at 26 with firstRow 3.
    m_lines.append(Line{breakOffset + 1, last.firstRow + rowsFor(breakOffset - last.start)});
  }
}

void TrafficText::dropBefore(qint64 offset) {
  offset = std::clamp(offset, m_begin, end());
  if (offset == m_begin)
    return;
  // Found before the removal: the line and the run holding `offset` stay, and their starts move up
  // to `offset`.
  const qsizetype firstLine = lineAt(offset);
  const qsizetype firstRun = runAt(offset);
  m_text.remove(0, offset - m_begin);
  m_begin = offset;
  m_lines.remove(0, firstLine);
  m_lines.front().start = offset;
  // Once everything is dropped, no run is left, so the next append opens a fresh one.
  if (m_text.isEmpty()) {
    m_runs.clear();
  } else {
    m_runs.remove(0, firstRun);
    m_runs.front().start = offset;
  }
  // Counted as if everything kept had to move, which a plain string would.
  m_work += m_text.size() + firstLine + firstRun;
  // The dropped head's rows are gone, so rows are numbered again from 0.
  rewrap();
}

void TrafficText::setColumns(int columns) {
  // At least one column keeps rowsFor from dividing by zero.
  columns = std::max(columns, 1);
  if (columns == m_columns)
    return;
  m_columns = columns;
  rewrap();
}

void TrafficText::rewrap() {
  qint64 row = 0;
  for (qsizetype i = 0; i < m_lines.size(); ++i) {
    m_lines[i].firstRow = row;
    row += rowsOf(i);
  }
  m_work += m_lines.size();
}

qint64 TrafficText::rowsFor(qint64 length) const {
  // An empty line still takes a row.
  return length == 0 ? 1 : (length + m_columns - 1) / m_columns;
}

qint64 TrafficText::rowsOf(qsizetype line) const {
  return rowsFor(lineEnd(line) - m_lines[line].start);
}

qint64 TrafficText::rowCount() const {
  return m_lines.back().firstRow + rowsOf(lineCount() - 1);
}

qint64 TrafficText::lineEnd(qsizetype index) const {
  return index + 1 < m_lines.size() ? m_lines[index + 1].start - 1 : end();
}

qsizetype TrafficText::lineAt(qint64 offset) const {
  const auto after = std::upper_bound(m_lines.cbegin(), m_lines.cend(), offset,
                                      [](qint64 o, const Line &l) { return o < l.start; });
  return std::max<qsizetype>(after - m_lines.cbegin() - 1, 0);
}

qsizetype TrafficText::lineAtRow(qint64 row) const {
  const auto after = std::upper_bound(m_lines.cbegin(), m_lines.cend(), row,
                                      [](qint64 r, const Line &l) { return r < l.firstRow; });
  return std::max<qsizetype>(after - m_lines.cbegin() - 1, 0);
}

qint64 TrafficText::rowOf(qint64 offset) const {
  const qsizetype index = lineAt(offset);
  const Line &l = m_lines[index];
  // The min keeps an offset at the end of an exactly full line on that line's last row: offset 20
  // in a 20-character line with 10 columns gives row 1, not 2.
  return l.firstRow + std::min((offset - l.start) / m_columns, rowsOf(index) - 1);
}

qint64 TrafficText::runEnd(qsizetype index) const {
  return index + 1 < m_runs.size() ? m_runs[index + 1].start : end();
}

qsizetype TrafficText::runAt(qint64 offset) const {
  const auto after = std::upper_bound(m_runs.cbegin(), m_runs.cend(), offset,
                                      [](qint64 o, const Run &r) { return o < r.start; });
  return std::max<qsizetype>(after - m_runs.cbegin() - 1, 0);
}

QString TrafficText::text(qint64 from, qint64 to) const {
  // Offsets outside the window are clamped to what is held; a `to` below `from` yields an empty
  // string.
  from = std::clamp(from, m_begin, end());
  to = std::clamp(to, from, end());
  return m_text.mid(from - m_begin, to - from);
}

QList<QPair<QString, QColor>> TrafficText::colourRuns() const {
  // Appends of one colour in a row already share a run.
  QList<QPair<QString, QColor>> runs;
  runs.reserve(m_runs.size());
  for (qsizetype i = 0; i < m_runs.size(); ++i)
    runs.append({text(m_runs[i].start, runEnd(i)), m_runs[i].colour});
  return runs;
}
