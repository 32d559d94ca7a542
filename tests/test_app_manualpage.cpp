// Where the program looks for its manual: ../share/doc/ostrel-monitor/manual
// from its own folder, laid out for real in a temporary folder.

#include "vendorlinks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <string>
#include <vector>

namespace {

const QString kManual = QStringLiteral("share/doc/ostrel-monitor/manual");

// Paths are compared as std::string, so that a failure prints them readably.
std::string str(const QString &s) {
  return s.toStdString();
}

// Creates `path` (relative to `root`) as a file, with its folders.
void makeFile(const QDir &root, const QString &path) {
  ASSERT_TRUE(root.mkpath(QFileInfo(path).path())) << path.toStdString();
  QFile f(root.filePath(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write("<html></html>\n");
}

TEST(ManualPage, FoundBesideTheProgramsFolder) {
  struct Case {
    const char *name;
    QString programDir; // relative to the temporary folder
    QString manualAt;   // the prefix holding share/, relative to the temporary folder
  };
  const std::vector<Case> cases = {
      {"installed under a prefix", "usr/bin", "usr"},
      {"installed under another prefix", "opt/ostrel/bin", "opt/ostrel"},
      {"program in the build tree", "build/app", "build"},
      {"test program in the build tree", "build/tests", "build"},
      {"folder given with a trailing slash", "usr/bin/", "usr"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath(c.programDir));
    makeFile(root, c.manualAt + "/" + kManual + "/documentation.html");
    const QString expected =
        QFileInfo(root.filePath(c.manualAt + "/" + kManual + "/documentation.html"))
            .canonicalFilePath();
    const QString found =
        VendorLinks::manualPage(root.filePath(c.programDir), "documentation.html");
    EXPECT_EQ(str(found), str(expected));
    EXPECT_TRUE(QFileInfo::exists(found));
  }
}

// A folder reached through a symbolic link goes up from the link's target, as
// the kernel does, not from the folder that holds the link.
TEST(ManualPage, ProgramFolderThroughALinkGoesUpFromItsTarget) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QDir root(tmp.path());
  ASSERT_TRUE(root.mkpath("prefix/bin"));
  ASSERT_TRUE(root.mkpath("links"));
  makeFile(root, "prefix/" + kManual + "/index.html");
  ASSERT_TRUE(QFile::link(root.filePath("prefix/bin"), root.filePath("links/bin")));
  const QString found = VendorLinks::manualPage(root.filePath("links/bin"), "index.html");
  EXPECT_EQ(str(found),
            str(QFileInfo(root.filePath("prefix/" + kManual + "/index.html")).canonicalFilePath()));
  EXPECT_TRUE(QFileInfo::exists(found));
}

// Without a manual the answer is still the place where it belongs, so that the
// page the desktop is asked to open names the missing file.
TEST(ManualPage, MissingManualStillNamesItsPlace) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QDir root(tmp.path());
  ASSERT_TRUE(root.mkpath("usr/bin"));
  const QString found = VendorLinks::manualPage(root.filePath("usr/bin"), "index.html");
  EXPECT_EQ(str(found),
            str(QFileInfo(tmp.path()).canonicalFilePath() + "/usr/" + kManual + "/index.html"));
  EXPECT_FALSE(QFileInfo::exists(found));
}

// The pages the windows open come from the folder of the running program: here
// the test program's own folder in the build tree, which the build fills.
TEST(ManualPage, LinksUseTheRunningProgramsFolder) {
  const QString dir = QCoreApplication::applicationDirPath();
  EXPECT_EQ(str(QUrl(VendorLinks::documentationPage()).toLocalFile()),
            str(VendorLinks::manualPage(dir, "documentation.html")));
  EXPECT_EQ(str(QUrl(VendorLinks::homePage()).toLocalFile()),
            str(VendorLinks::manualPage(dir, "index.html")));
  EXPECT_TRUE(QFileInfo::exists(VendorLinks::manualPage(dir, "index.html")));
}

} // namespace
