/*
 * Checks that every DisplayTable entry starts empty, that setEntry stores bytes, NUL included,
 * which entry and entries return, and that an index outside the table neither writes nor reads
 * anything.
 */
#include "displaytable.h"

#include <gtest/gtest.h>

#include <climits>

TEST(DisplayTable, StartsEmptyAndKeepsWhatIsWritten) {
  DisplayTable table;
  for (int b = 0; b < DisplayTable::Size; ++b)
    EXPECT_TRUE(table.entry(b).isEmpty()) << b;
  table.setEntry(0, QByteArray("\0", 1));
  table.setEntry(13, "\r\n");
  table.setEntry(255, "[FF]");
  EXPECT_EQ(table.entry(0), QByteArray("\0", 1));
  EXPECT_EQ(table.entry(13), "\r\n");
  EXPECT_EQ(table.entry(255), "[FF]");
  EXPECT_EQ(table.entries()[13], "\r\n");
  table.setEntry(13, QByteArray());
  EXPECT_TRUE(table.entry(13).isEmpty());
}

TEST(DisplayTable, IndexesOutsideTheTableAreIgnored) {
  DisplayTable table;
  // Values just below and above the range, plus the int extremes; reading any of them gives an
  // empty entry.
  for (int bad : {-1, 256, 1000, INT_MIN, INT_MAX}) {
    table.setEntry(bad, "x");
    EXPECT_TRUE(table.entry(bad).isEmpty()) << bad;
  }
  for (const QByteArray &e : table.entries())
    EXPECT_TRUE(e.isEmpty());
}
