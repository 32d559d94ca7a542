/*
 * Checks how configuration files are saved, loaded, named and listed, each test on a fresh
 * temporary folder. save writes exactly what serialize produces, and load reads a file back into a
 * ConfigData holding the entries, a count of entry lines read and the settings fields. pathFor
 * joins a folder and a name with the .CFG suffix, and listNames lists those names. Some tests make
 * writes fail on purpose through setFailAfterBytesForTest, and TearDown turns that off with -1, so
 * a failed assertion in the middle of a loop cannot carry it into later tests.
 */
#include "configfile.h"
#include "displaytable.h"
#include "foldernames.h"
#include "presets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Six distinct settings values, so a field that is dropped, swapped or changed during a save and
// load shows up in the comparisons.
const QStringList kFields = {"19200", "Odd", "7", "2", "COM3", "COM4"};

class ConfigFileTest : public ::testing::Test {
protected:
  // Every helper below builds its paths inside m_dir, so a folder that could not be created stops
  // the test here.
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  void TearDown() override { ConfigFile::setFailAfterBytesForTest(-1); }

  // The trailing slash lets tests append file names directly; pathFor also takes a folder without
  // one, as ConfigFileNames checks.
  QString dir() const { return m_dir.path() + "/"; }
  QString path(const QString &name) const { return ConfigFile::pathFor(dir(), name); }

  // A missing or unreadable file reads as empty instead of failing the test, so the comparison
  // that follows is what reports it.
  static QByteArray contentOf(const QString &file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Writes bytes without going through ConfigFile, to set up files that save did not produce.
  static void writeRaw(const QString &file, const QByteArray &content) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(content), content.size());
  }
  // Hidden and system entries are listed too, so a leftover temporary file of any name breaks the
  // comparisons with the expected single file.
  QStringList filesInDir() const {
    return QDir(dir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  QTemporaryDir m_dir;
};

} // namespace

TEST_F(ConfigFileTest, SaveThenLoadGivesTheEntriesBack) {
  TableEntries entries = Presets::ascii2();
  // Covers every escape: CR LF, a lone LF, byte 26, NUL bytes and each high byte from 128 to 255,
  // which includes 254.
  entries[1] = "\r\n";
  entries[2] = "line\nbreak";
  entries[3] = "\x1a";
  entries[4] = QByteArray("\0\0", 2);
  QByteArray high;
  for (int b = 128; b < 256; ++b)
    high += char(b);
  entries[5] = high;
  ASSERT_TRUE(ConfigFile::save(path("Test"), entries, kFields));

  const std::optional<ConfigData> data = ConfigFile::load(path("Test"));
  ASSERT_TRUE(data.has_value());
  // entriesRead counts the entry lines found; 256 means the whole table was present.
  EXPECT_EQ(data->entriesRead, 256);
  EXPECT_EQ(data->fields, kFields);
  // Byte 254 included, in entry 5 and as ASCII2's own entry 254.
  EXPECT_EQ(data->entries, entries);
  EXPECT_EQ(data->entries[254], "\xFE");
}

// The longest entries the editor builds, each in its costliest escaped form,
// load back whole, and so do the six fields after them.
TEST_F(ConfigFileTest, TheLongestEntriesLoadBackWhole) {
  // Each byte 254 is written as the seven-byte //254//, so entry 0 makes the longest line the
  // parser accepts.
  const qsizetype max = DisplayTable::MaxEntryBytes;
  TableEntries entries = Presets::hex();
  entries[0] = QByteArray(max, '\xFE');
  entries[1] = QByteArray(400'000, '\x1a');
  entries[2] = QByteArray(max, '\n');
  entries[3] = QByteArray(max, '\r');
  QByteArray mixed(max, 'x');
  for (qsizetype i = 0; i < max; ++i)
    mixed[i] = char((i * 131 + i / 7) & 0xFF);
  entries[200] = mixed;
  // Slashes get no escape of their own, so text that looks like an escape is written unchanged and
  // loads back as one byte 254 per copy, as the check of entry 255 expects.
  entries[255] = QByteArray("//254//").repeated(max / 7);
  ASSERT_TRUE(ConfigFile::save(path("Big"), entries, kFields));

  const std::optional<ConfigData> data = ConfigFile::load(path("Big"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->entriesRead, 256);
  for (int b = 0; b < 256; ++b)
    ASSERT_EQ(data->entries[size_t(b)], b == 255 ? QByteArray(max / 7, '\xFE') : entries[size_t(b)])
        << "entry " << b;
  EXPECT_EQ(data->fields, kFields);
}

TEST_F(ConfigFileTest, OlderFilesLoadAsBefore) {
  // Written before byte 254 had an escape: a bare 254 is CR there.
  QByteArray content = ConfigFile::serialize(Presets::ascii(), kFields);
  // Writes a bare byte 254 wherever serialize wrote //254//, as older saves did; load reads each
  // one as CR, so entry 254 comes back as CR.
  content.replace("//254//", "\xFE");
  writeRaw(path("Old"), content);
  const std::optional<ConfigData> data = ConfigFile::load(path("Old"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->entries[254], "\r");
  EXPECT_EQ(data->entries[13], "\r");
  EXPECT_EQ(data->entries[10], "\n");
  EXPECT_EQ(data->entries[65], "A");
  EXPECT_EQ(data->fields, kFields);
}

TEST_F(ConfigFileTest, HugeFileWithoutLineEndsIsNotReadWhole) {
  // 512 MiB of NUL bytes, no line end; sparse, so it costs no disk.
  QFile huge(path("Huge"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(qint64(512) << 20));
  huge.close();
  rusage before{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
  const std::optional<ConfigData> data = ConfigFile::load(path("Huge"));
  rusage after{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  // load still returns data rather than nullopt: the file exists, but its first line exceeds the
  // bound, so no entries are read.
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->entriesRead, 0) << "a line beyond the bound is refused";
  // The peak resident size (in KiB) grows by little more than one line's bound.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);
}

TEST_F(ConfigFileTest, FileHoldsTheEscapedAsciiTable) {
  ASSERT_TRUE(ConfigFile::save(path("Default"), Presets::ascii(), kFields));
  const QByteArray content = contentOf(path("Default"));
  EXPECT_EQ(content, ConfigFile::serialize(Presets::ascii(), kFields));
  // Entry 0, a NUL byte, and entry 1, byte 1, are written unescaped, each on its own CR LF line.
  EXPECT_TRUE(content.startsWith(QByteArray("\0\r\n\x01\r\n", 6)));
  // LF is written as the escape //10//, and the CR entry as a bare 254.
  EXPECT_NE(content.indexOf("\r\n//10//\r\n"), -1);
  EXPECT_NE(content.indexOf("\r\n\xFE\r\n"), -1);
  // 256 entry lines and six field lines, each ending in CR LF, give 262 LF bytes.
  EXPECT_EQ(content.count('\n'), 262);
}

TEST_F(ConfigFileTest, SaveReplacesTheWholeFile) {
  // The old file is longer than the new content, so save must truncate it, not just overwrite its
  // start, and must leave no other file behind.
  writeRaw(path("Old"), QByteArray(100'000, 'x'));
  ASSERT_TRUE(ConfigFile::save(path("Old"), Presets::clear(), kFields));
  EXPECT_EQ(contentOf(path("Old")), ConfigFile::serialize(Presets::clear(), kFields));
  EXPECT_EQ(filesInDir(), QStringList({"Old.CFG"}));
}

TEST_F(ConfigFileTest, FailedSaveLeavesTheOldFileWhole) {
  ASSERT_TRUE(ConfigFile::save(path("Keep"), Presets::hex(), kFields));
  const QByteArray before = contentOf(path("Keep"));
  // Failures before any byte is written, inside the first lines and further into the table; in
  // each case the old content and the single .CFG file must remain.
  for (qint64 failAfter : {0, 1, 300, 2000}) {
    ConfigFile::setFailAfterBytesForTest(failAfter);
    EXPECT_FALSE(ConfigFile::save(path("Keep"), Presets::bin(), kFields)) << failAfter;
    EXPECT_EQ(contentOf(path("Keep")), before) << failAfter;
    EXPECT_EQ(filesInDir(), QStringList({"Keep.CFG"})) << "temporary file left behind";
  }
  // With the injection off, the same save succeeds, so the failures above came only from the
  // injection.
  ConfigFile::setFailAfterBytesForTest(-1);
  EXPECT_TRUE(ConfigFile::save(path("Keep"), Presets::bin(), kFields));
  EXPECT_EQ(contentOf(path("Keep")), ConfigFile::serialize(Presets::bin(), kFields));
}

TEST_F(ConfigFileTest, SavesThatCannotHappenFailQuietly) {
  // A folder of that name, a missing folder, an empty path.
  ASSERT_TRUE(QDir(dir()).mkdir("Folder.CFG"));
  EXPECT_FALSE(ConfigFile::save(path("Folder"), Presets::hex(), kFields));
  // The folder that is in the way is left as it was, not removed to make room.
  EXPECT_TRUE(QFileInfo(path("Folder")).isDir());
  EXPECT_FALSE(ConfigFile::save(dir() + "missing/X.CFG", Presets::hex(), kFields));
  EXPECT_FALSE(ConfigFile::save(QString(), Presets::hex(), kFields));
  // filesInDir lists files only, so Folder.CFG is not in the list; none of the three failures may
  // leave a file behind.
  EXPECT_EQ(filesInDir(), QStringList());
}

TEST_F(ConfigFileTest, SaveKeepsTheOldPermissionsAndReplacesALinkNotItsTarget) {
  writeRaw(path("Mode"), "old");
  ASSERT_TRUE(QFile::setPermissions(path("Mode"), QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(ConfigFile::save(path("Mode"), Presets::dec(), kFields));
  EXPECT_EQ(QFile::permissions(path("Mode")) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

  writeRaw(dir() + "target.txt", "precious");
  // Link is a symbolic link to target.txt; save must put a regular file in place of the link and
  // leave the target's content alone.
  ASSERT_TRUE(QFile::link(dir() + "target.txt", path("Link")));
  ASSERT_TRUE(ConfigFile::save(path("Link"), Presets::dec(), kFields));
  EXPECT_EQ(contentOf(dir() + "target.txt"), "precious");
  EXPECT_FALSE(QFileInfo(path("Link")).isSymLink());
}

TEST_F(ConfigFileTest, LoadOfWhatIsNotAFile) {
  // A missing file, an empty path and a folder each give nullopt, while an empty file gives data
  // with no entries.
  EXPECT_EQ(ConfigFile::load(path("Nothing")), std::nullopt);
  EXPECT_EQ(ConfigFile::load(QString()), std::nullopt);
  ASSERT_TRUE(QDir(dir()).mkdir("Folder.CFG"));
  EXPECT_EQ(ConfigFile::load(path("Folder")), std::nullopt);
}

TEST_F(ConfigFileTest, LoadOfAShortFileGivesWhatItHolds) {
  // Three entry lines, the last with no line end; the fields stay empty because they are read only
  // after all 256 entries.
  writeRaw(path("Short"), "[0]\r\n[1]\r\n[2]");
  const std::optional<ConfigData> data = ConfigFile::load(path("Short"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->entriesRead, 3);
  EXPECT_EQ(data->entries[2], "[2]");
  EXPECT_TRUE(data->fields.isEmpty());

  writeRaw(path("Empty"), "");
  ASSERT_TRUE(ConfigFile::load(path("Empty")).has_value());
  EXPECT_EQ(ConfigFile::load(path("Empty"))->entriesRead, 0);
}

TEST_F(ConfigFileTest, LoadIgnoresJunkAfterTheLastLine) {
  const QByteArray good = ConfigFile::serialize(Presets::hex(), kFields);
  // Eight million bytes with no line end follow the six fields; that overlong junk line and the
  // line after it change nothing already read.
  writeRaw(path("Junk"), good + QByteArray(8'000'000, 'j') + "\r\nmore\r\n");
  const std::optional<ConfigData> data = ConfigFile::load(path("Junk"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->entries, Presets::hex());
  EXPECT_EQ(data->fields, kFields);
}

TEST_F(ConfigFileTest, ListNamesShowsConfigurationsOnly) {
  for (const char *file : {"Default.CFG", ".CFG", "b.CFG", "other.cfg", "notes.TXT", "A.CFG"})
    writeRaw(dir() + file, "");
  ASSERT_TRUE(QDir(dir()).mkdir("Dir.CFG"));
  // Only regular files whose names end in upper-case .CFG are listed, without the suffix;
  // other.cfg, notes.TXT, the folder Dir.CFG and the nameless .CFG are left out, and the order
  // ignores case.
  EXPECT_EQ(ConfigFile::listNames(dir()), QStringList({"A", "b", "Default"}));
  EXPECT_EQ(ConfigFile::listNames(dir() + "missing/"), QStringList());
}

TEST(ConfigFileNames, SafeNamesAndPaths) {
  struct Case {
    QString name;
    bool safe;
    QString path;
  };
  // staysInFolder refuses names that contain a slash or a NUL, and pathFor gives an empty path for
  // them; an empty name and .. contain neither, so they only get the suffix.
  const Case cases[] = {
      {"Default", true, "/cfg/Default.CFG"},
      {"", true, "/cfg/.CFG"},
      {"..", true, "/cfg/...CFG"},
      {"a/b", false, ""},
      {"../x", false, ""},
      {QString("a") + QChar(0) + "b", false, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FolderNames::staysInFolder(c.name), c.safe) << c.name.toStdString();
    EXPECT_EQ(ConfigFile::pathFor("/cfg/", c.name), c.path) << c.name.toStdString();
  }
  // A folder without a trailing slash gets one added; the root folder does not get a second.
  EXPECT_EQ(ConfigFile::pathFor("/cfg", "X"), "/cfg/X.CFG");
  EXPECT_EQ(ConfigFile::pathFor("/", "X"), "/X.CFG");
}
