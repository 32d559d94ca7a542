#pragma once

#include <QFont>
#include <QRawFont>

#include <vector>

// The character grid of the view's fixed-pitch font: every character takes
// one cell, so rows and columns follow from arithmetic alone. Characters are
// drawn as glyphs placed on the grid, which skips text shaping altogether;
// a character the font lacks is drawn on its own through Qt's font fallback.
class CellMetrics {
public:
  explicit CellMetrics(const QFont &font);

  const QFont &font() const { return m_font; }
  qreal cellWidth() const { return m_cellWidth; }
  int rowHeight() const { return m_rowHeight; }
  qreal ascent() const { return m_ascent; }
  const QRawFont &rawFont() const { return m_rawFont; }
  // The font's glyph for the character, or 0 when the font has none.
  quint32 glyph(QChar c) const;

private:
  QFont m_font;
  QRawFont m_rawFont;
  qreal m_cellWidth = 1;
  int m_rowHeight = 1;
  qreal m_ascent = 0;
  // Looked up once per character code, on first use.
  mutable std::vector<quint32> m_glyphs;
};
