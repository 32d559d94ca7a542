/*
 * Table-driven checks of LineEnds: of() lists the break sequences found in a byte entry in order,
 * and afterEdit() carries a recorded list over to text edited in a box that marks each break with
 * a paragraph separator.
 */
#include "lineends.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Ends = QList<QByteArray>;

TEST(LineEnds, OnePerBreakTheTextBoxShows) {
  struct Case {
    QByteArray entry;
    Ends ends;
  };
  // A CR directly followed by LF counts as one break, but LF then CR is two, and a lone CR or LF
  // counts on its own.
  const std::vector<Case> cases = {
      {"", {}},
      {"abc", {}},
      {"a\r\nb", {"\r\n"}},
      {"a\rb\nc", {"\r", "\n"}},
      {"\r\r\n", {"\r", "\r\n"}},
      {"\n\r", {"\n", "\r"}},
      {"\r\n\r\n", {"\r\n", "\r\n"}},
      {"x\x0b\x0cy", {}}, // other control bytes break no line
  };
  for (const Case &c : cases)
    EXPECT_EQ(LineEnds::of(c.entry), c.ends) << c.entry.toHex().constData();
}

TEST(LineEnds, EditsKeepTheEndsOutsideTheEditedStretch) {
  const QChar br = QChar::ParagraphSeparator;
  const QString ab = QString("a") + br + "b";
  const QString abc = QString("a") + br + "b" + br + "c";
  struct Case {
    const char *name;
    QString before;
    Ends ends;
    QString after;
    Ends expected;
  };
  // Breaks in the unchanged text before and after the edit keep their recorded ends; each break
  // inside the edited stretch becomes CR LF, as does every break when no ends were recorded.
  const std::vector<Case> cases = {
      {"letter added at the end", ab, {"\r"}, ab + "x", {"\r"}},
      {"letter added at the start", ab, {"\n"}, "x" + ab, {"\n"}},
      {"break typed at the end", ab, {"\r"}, ab + br, {"\r", "\r\n"}},
      {"break typed in the middle",
       abc,
       {"\r", "\n"},
       QString("a") + br + br + "b" + br + "c",
       {"\r", "\r\n", "\n"}},
      {"first break deleted", abc, {"\r", "\n"}, QString("ab") + br + "c", {"\n"}},
      {"last break deleted", abc, {"\r", "\n"}, QString("a") + br + "bc", {"\r"}},
      {"all replaced", abc, {"\r", "\n"}, QString("z") + br, {"\r\n"}},
      {"same break typed beside one", ab, {"\n"}, QString("a") + br + br + "b", {"\n", "\r\n"}},
      {"unknown ends are CR LF", abc, {}, abc + "!", {"\r\n", "\r\n"}},
      {"nothing changed", abc, {"\r", "\n"}, abc, {"\r", "\n"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LineEnds::afterEdit(c.before, c.ends, c.after), c.expected) << c.name;
}

} // namespace
