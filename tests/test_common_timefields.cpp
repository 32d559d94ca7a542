/*
 * Tests TimeFields::expand, which fills %Y, %m, %d, %H, %M and %S from the start time with zero
 * padding and turns %% into %. A lone trailing % or any other field is refused, with a reason that
 * names the text.
 */
#include "timefields.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeFields, TheFieldsOfTheStartAreFilledInAndOthersRefused) {
  const QDateTime when(QDate(2026, 2, 3), QTime(4, 5, 6));
  struct Case {
    const char *name;
    const char *expanded; // null: refused
  };
  const Case cases[] = {
      {"bench1", "bench1"}, {"bench-%Y%m%d-%H%M%S", "bench-20260203-040506"},
      {"100%%", "100%"},    {"%%Y", "%Y"},
      {"run%", nullptr},    {"%s", nullptr},
      {"a%Qb", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QString why;
    const std::optional<QString> out = TimeFields::expand(c.name, when, &why);
    if (c.expanded) {
      ASSERT_TRUE(out.has_value()) << why.toStdString();
      EXPECT_EQ(*out, c.expanded);
    } else {
      EXPECT_FALSE(out.has_value());
      EXPECT_TRUE(why.contains(c.name)) << why.toStdString();
    }
  }
}

} // namespace
