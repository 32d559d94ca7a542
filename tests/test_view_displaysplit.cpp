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

} // namespace
