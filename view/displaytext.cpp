/*
 * Makes a chunk's display text lazily: the constructor works out the size from the stamp and the
 * entry lengths without translating anything, and text() translates once through TrafficRenderer,
 * keeps the result and lets go of its inputs.
 */
#include "displaytext.h"

#include "trafficrenderer.h"

#include <utility>

DisplayText::DisplayText(const QByteArray &text) : m_size(text.size()), m_text(text) {}

DisplayText::DisplayText(const QByteArray &stamp, const QByteArray &bytes,
                         std::shared_ptr<const DisplayTable::Entries> table,
                         std::shared_ptr<const EntryLengths> lengths)
    : m_stamp(stamp), m_bytes(bytes), m_table(std::move(table)), m_lengths(std::move(lengths)),
      m_size(stamp.size() + m_lengths->lengthOf(bytes)), m_made(false) {}

QByteArray DisplayText::text() const {
  if (!m_made) {
    m_text = m_stamp;
    TrafficRenderer::appendTranslation(m_text, m_bytes, *m_table, *m_lengths);
    // Set only after the translation, so every later call, and every copy made after it, returns
    // the kept m_text.
    m_made = true;
    // What it was made from is no longer needed.
    m_stamp.clear();
    m_bytes.clear();
    m_table.reset();
    m_lengths.reset();
  }
  return m_text;
}
