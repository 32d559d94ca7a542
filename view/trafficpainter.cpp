/*
 * Paints a window of wrapped rows of TrafficText. paintRows maps each screen row to its line and
 * its range of absolute character offsets. paintRow fills the selection's background, then splits
 * the range into stretches of one colour. paintStretch draws each stretch as one glyph run. The
 * glyph and position lists are members cleared at each stretch, so their memory is reused from one
 * stretch to the next.
 */
#include "trafficpainter.h"

#include "cellmetrics.h"
#include "traffictext.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

TrafficPainter::TrafficPainter(QPainter &painter, const TrafficText &text, const CellMetrics &cells,
                               const Selection &selection)
    : m_painter(painter), m_text(text), m_cells(cells), m_selection(selection) {}

// Rows past the end of the text end the loop early; the result counts characters, not rows.
qint64 TrafficPainter::paintRows(qint64 firstRow, int rows) {
  if (firstRow < 0 || firstRow >= m_text.rowCount())
    return 0;
  const int columns = m_text.columns();
  qsizetype line = m_text.lineAtRow(firstRow);
  qint64 painted = 0;
  for (int i = 0; i < rows; ++i) {
    const qint64 row = firstRow + i;
    // Rows only grow, so the line only moves forward: one binary search in lineAtRow, then a
    // linear walk.
    while (line < m_text.lineCount() && row >= m_text.line(line).firstRow + m_text.rowsOf(line))
      ++line;
    if (line >= m_text.lineCount())
      break;
    const TrafficText::Line &l = m_text.line(line);
    const qint64 rowInLine = row - l.firstRow;
    // With 16 columns, a line from offset 100 to 140 gives rows 100–116, 116–132 and 132–140; the
    // last is clipped by lineEnd.
    const qint64 from = l.start + rowInLine * columns;
    const qint64 to = std::min(from + columns, m_text.lineEnd(line));
    // The last line has no break after it, so its last row never shows a selected break cell.
    const bool breakFollows = rowInLine == m_text.rowsOf(line) - 1 && line + 1 < m_text.lineCount();
    paintRow(from, to, breakFollows, qreal(i) * m_cells.rowHeight());
    painted += to - from;
  }
  return painted;
}

void TrafficPainter::paintRow(qint64 from, qint64 to, bool breakFollows, qreal y) {
  paintSelection(from, to, breakFollows, y);
  const qreal baseline = y + m_cells.ascent();
  qsizetype run = m_text.runAt(from);
  qint64 at = from;
  while (at < to) {
    // A stretch ends where the colour changes: at the end of a run or at
    // either edge of the selection.
    const qint64 runEnd = m_text.runEnd(run);
    qint64 stretchEnd = std::min(to, runEnd);
    // Take a selection of 110..120, a row of 100..116 and a run reaching 200: the stretches are
    // 100..110 unselected, then 110..116 selected.
    const bool selected = at >= m_selection.from && at < m_selection.to;
    if (selected)
      stretchEnd = std::min(stretchEnd, m_selection.to);
    else if (at < m_selection.from)
      stretchEnd = std::min(stretchEnd, m_selection.from);
    m_painter.setPen(selected ? m_selection.text : m_text.run(run).colour);
    paintStretch(at, stretchEnd, qreal(at - from) * m_cells.cellWidth(), baseline);
    at = stretchEnd;
    // A stretch cut at a selection edge stays in the same run; only reaching runEnd moves on to
    // the next run.
    if (at >= runEnd)
      ++run;
  }
}

void TrafficPainter::paintSelection(qint64 from, qint64 to, bool breakFollows, qreal y) {
  const qint64 start = std::max(from, m_selection.from);
  qint64 stop = std::min(to, m_selection.to);
  // A selected line break shows as one selected cell after the line's text.
  if (breakFollows && to >= m_selection.from && to < m_selection.to)
    stop = to + 1;
  if (start >= stop)
    return;
  const qreal cell = m_cells.cellWidth();
  m_painter.fillRect(
      QRectF(qreal(start - from) * cell, y, qreal(stop - start) * cell, m_cells.rowHeight()),
      m_selection.background);
}

void TrafficPainter::paintStretch(qint64 from, qint64 to, qreal x, qreal baseline) {
  const QChar *chars = m_text.charsAt(from);
  const qsizetype count = to - from;
  const qreal cell = m_cells.cellWidth();
  m_glyphs.clear();
  m_positions.clear();
  for (qsizetype i = 0; i < count; ++i) {
    // The index still advances, so every later character keeps its own cell's x.
    if (chars[i] == QLatin1Char(' '))
      continue; // a third of all hexadecimal text, and nothing to draw
    const quint32 glyph = m_cells.glyph(chars[i]);
    // A glyph index of 0 is taken to mean the raw font has no glyph for the character.
    if (glyph != 0) {
      m_glyphs.append(glyph);
      m_positions.append(QPointF(qreal(i) * cell, 0));
    } else {
      // Fallback fonts come only through text drawing; the character keeps
      // its own cell, however wide its glyph turns out.
      m_painter.setFont(m_cells.font());
      m_painter.drawText(QPointF(x + qreal(i) * cell, baseline), QString(chars[i]));
    }
  }
  if (m_glyphs.isEmpty())
    return;
  QGlyphRun run;
  run.setRawFont(m_cells.rawFont());
  run.setGlyphIndexes(m_glyphs);
  run.setPositions(m_positions);
  // Positions are relative to the stretch's start, so the run is placed at x on the baseline.
  m_painter.drawGlyphRun(QPointF(x, baseline), run);
}
