/*
 * Packs chunk bytes into a deque of blocks addressed by a wrapping block number and an offset.
 * append fills the last block or opens a new one, at reads back with bounds checks, and dropBefore
 * pops whole blocks from the front.
 */
#include "timelinebytes.h"

#include <cstring>

TimelineBytes::Place TimelineBytes::append(QByteArrayView bytes) {
  const auto size = quint32(bytes.size());
  // A chunk that does not fit the tail's free space opens a new block, and that leftover space
  // stays unused. Example: 100 bytes free and a 200-byte chunk give a new 64 KiB block.
  if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < size) {
    const quint32 blockSize = qMax(size, quint32(kBlockBytes));
    m_blocks.push_back(Block{std::make_unique<char[]>(blockSize), blockSize, 0});
  }
  Block &block = m_blocks.back();
  // The number is the front block's number plus the tail's index, in 32 bits so that it wraps
  // together with m_first.
  const Place place{quint32(m_first + m_blocks.size() - 1), block.used};
  if (size > 0)
    std::memcpy(block.data.get() + block.used, bytes.data(), size);
  block.used += size;
  return place;
}

QByteArrayView TimelineBytes::at(Place place, quint32 size) const {
  const quint32 index = place.block - m_first;
  // A place whose block is already gone also lands here, since the unsigned difference wraps to a
  // large index, and yields an empty view.
  if (index >= m_blocks.size())
    return {};
  const Block &block = m_blocks[index];
  if (place.offset > block.used || size > block.used - place.offset)
    return {};
  return QByteArrayView(block.data.get() + place.offset, size);
}

void TimelineBytes::dropBefore(quint32 block) {
  // Unsigned differences: the numbers may have wrapped between the two.
  while (!m_blocks.empty() && quint32(block - m_first) > 0 &&
         quint32(block - m_first) <= m_blocks.size()) {
    m_blocks.pop_front();
    ++m_first;
  }
}

void TimelineBytes::clear() {
  m_blocks.clear();
  m_first = 0;
}

qsizetype TimelineBytes::heldBytes() const {
  qsizetype held = 0;
  for (const Block &block : m_blocks)
    held += block.size;
  return held;
}
