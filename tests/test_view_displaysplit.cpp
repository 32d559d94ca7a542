#include "displaysplit.h"
#include "displaytable.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplaySplit, PartsKeepEveryByteInOrderAndEachDisplayTextWithinTheBound) {
  DisplayTable table;
  table.setEntry('L', QByteArray(10, 'x')); // a long entry
  table.setEntry('s', "[s]");
  struct Case {
    QByteArray chunk;
    qint64 bound;
    QList<QByteArray> parts;
  };
  const Case cases[] = {
      {"abc", 3, {"abc"}},          // fits exactly: the chunk itself
      {"", 3, {""}},                // nothing to split
      {"abcd", 3, {"abc", "d"}},    // plain bytes count one each
      {"sss", 6, {"ss", "s"}},      // entries count by their length
      {"aLa", 10, {"a", "L", "a"}}, // an entry as long as the bound
      {"LL", 5, {"L", "L"}},        // longer than the bound: a part of its own
      {"abLLsa", 14, {"abL", "Lsa"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chunk.toStdString());
    EXPECT_EQ(DisplaySplit::parts(c.chunk, table, c.bound), c.parts);
  }
}

TEST(DisplaySplit, ATableWhoseEntriesAreAllAsLongSplitsIntoEqualParts) {
  DisplayTable table;
  for (int byte = 0; byte < DisplayTable::Size; ++byte)
    table.setEntry(byte, QByteArray::number(byte, 16).rightJustified(2, '0') + ' ');
  QByteArray chunk;
  for (int i = 0; i < 10; ++i)
    chunk.append(char(i * 37));
  struct Case {
    qint64 bound;
    QList<QByteArray> parts;
  };
  const Case cases[] = {
      {30, {chunk}},                                        // fits exactly
      {29, {chunk.left(9), chunk.mid(9)}},                  // one byte over
      {12, {chunk.left(4), chunk.mid(4, 4), chunk.mid(8)}}, // several parts
      {2,
       {chunk.left(1), chunk.mid(1, 1), chunk.mid(2, 1), chunk.mid(3, 1), chunk.mid(4, 1),
        chunk.mid(5, 1), chunk.mid(6, 1), chunk.mid(7, 1), chunk.mid(8, 1), chunk.mid(9)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bound);
    EXPECT_EQ(DisplaySplit::parts(chunk, table, c.bound), c.parts);
  }
}

} // namespace
