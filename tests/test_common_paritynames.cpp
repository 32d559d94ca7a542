#include "paritynames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ParityNames, BoxOrderIsWhatUsersSee) {
  EXPECT_EQ(ParityNames::boxOrder(), (QStringList{"None", "Even", "Mark", "Odd", "Space"}));
}

TEST(ParityNames, ReportedCodes) {
  struct Case {
    int code;
    QString name;
  };
  const std::vector<Case> cases = {{0, "None"},  {1, "Odd"}, {2, "Even"}, {3, "Mark"},
                                   {4, "Space"}, {-1, ""},   {5, ""},     {100, ""}};
  for (const Case &c : cases)
    EXPECT_EQ(ParityNames::forCode(c.code), c.name) << c.code;
}

TEST(ParityNames, EveryNameHasOneCode) {
  // Each listed name comes back from exactly one code, so a mirrored parity
  // always shows a name the box lists.
  for (const QString &name : ParityNames::boxOrder()) {
    int codes = 0;
    for (int code = -1; code <= 5; ++code)
      codes += ParityNames::forCode(code) == name;
    EXPECT_EQ(codes, 1) << name.toStdString();
  }
}

} // namespace
