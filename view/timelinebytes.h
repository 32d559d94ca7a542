#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <deque>
#include <memory>

// The bytes of the timeline's chunks, packed one after the other into large
// blocks. A chunk of a few bytes in a QByteArray of its own costs several
// times its size in headers and allocator padding, and a recording of a
// serial line is mostly such chunks. Blocks go from the front as the oldest
// rows go; block numbers count on across that, wrapping at 2^32, so a row
// keeps the number it was given.
class TimelineBytes {
public:
  static constexpr qsizetype kBlockBytes = 64 * 1024;

  struct Place {
    quint32 block = 0;
    quint32 offset = 0;
  };

  // Where the copy of `bytes` lies. A chunk larger than a block gets a block
  // of its own size.
  Place append(QByteArrayView bytes);
  QByteArrayView at(Place place, quint32 size) const;
  // Frees the blocks before `block`, whose rows are all gone.
  void dropBefore(quint32 block);
  void clear();
  // The memory the blocks take, used or not.
  qsizetype heldBytes() const;

private:
  struct Block {
    std::unique_ptr<char[]> data;
    quint32 size = 0;
    quint32 used = 0;
  };

  std::deque<Block> m_blocks;
  quint32 m_first = 0; // the number of m_blocks.front()
};
