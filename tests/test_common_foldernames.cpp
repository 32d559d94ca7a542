#include "foldernames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FolderNames, SlashAndNulLeaveTheFolder) {
  struct Case {
    QString name;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"Default", true},
      {"", true}, // empty and blank names are each user's own rule
      {"  ", true},
      {"..", true}, // becomes "...CFG" or "...TXT", a file of the folder
      {"Log[PLAIN]", true},
      {"a\\b", true},
      {"a/b", false},
      {"../x", false},
      {"/etc/passwd", false},
      {"x/", false},
      {QString("a") + QChar(u'\0') + "b", false},
      {QString(QChar(u'\0')), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FolderNames::staysInFolder(c.name), c.stays) << c.name.toStdString();
}

} // namespace
