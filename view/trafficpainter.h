#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QtGlobal>

class CellMetrics;
class QPainter;
class TrafficText;

// Paints rows of the traffic text on the cell grid: the selection's
// background, then each stretch of one colour as one glyph run. It reads
// only the rows it paints, so a paint costs the same whatever the text holds.
class TrafficPainter {
public:
  struct Selection {
    qint64 from = 0;
    qint64 to = 0;
    QColor background;
    QColor text;
  };

  TrafficPainter(QPainter &painter, const TrafficText &text, const CellMetrics &cells,
                 const Selection &selection);

  // Paints `rows` rows from `firstRow` on, the first at the painter's top;
  // returns how many characters that took.
  qint64 paintRows(qint64 firstRow, int rows);

private:
  void paintRow(qint64 from, qint64 to, bool breakFollows, qreal y);
  void paintSelection(qint64 from, qint64 to, bool breakFollows, qreal y);
  void paintStretch(qint64 from, qint64 to, qreal x, qreal baseline);

  QPainter &m_painter;
  const TrafficText &m_text;
  const CellMetrics &m_cells;
  Selection m_selection;
  QList<quint32> m_glyphs;
  QList<QPointF> m_positions;
};
