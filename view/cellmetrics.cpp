/*
 * Measures a fixed cell grid from a font and maps each 16-bit character to a glyph index, looking
 * each one up once and caching it in a 65536-entry table.
 */
#include "cellmetrics.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Marks a table entry not yet looked up.
constexpr quint32 kUnknown = 0xFFFFFFFF;

} // namespace

CellMetrics::CellMetrics(const QFont &font)
    : m_font(font), m_rawFont(QRawFont::fromFont(font)), m_glyphs(0x10000, kUnknown) {
  const QFontMetricsF metrics(font);
  // Clamped to at least one so a degenerate font never gives zero-sized cells.
  m_cellWidth = std::max<qreal>(metrics.horizontalAdvance(QLatin1Char('0')), 1);
  m_rowHeight = std::max(int(std::ceil(metrics.lineSpacing())), 1);
  m_ascent = metrics.ascent();
}

quint32 CellMetrics::glyph(QChar c) const {
  quint32 &cached = m_glyphs[c.unicode()];
  if (cached == kUnknown) {
    quint32 index = 0;
    int count = 1;
    // An invalid font or failed lookup caches glyph 0, so it is not retried.
    if (!m_rawFont.isValid() || !m_rawFont.glyphIndexesForChars(&c, 1, &index, &count))
      index = 0;
    cached = index;
  }
  return cached;
}
