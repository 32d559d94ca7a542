#include "configfile.h"
#include "presets.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const QStringList kFields = {"9600", "None", "8", "1", "COM2", "COM1"};

QList<QByteArray> linesOf(const QByteArray &content) {
  QList<QByteArray> lines = content.split('\n');
  EXPECT_TRUE(lines.last().isEmpty()) << "content must end with a line end";
  lines.removeLast();
  for (QByteArray &line : lines) {
    EXPECT_TRUE(line.endsWith('\r'));
    line.chop(1);
  }
  return lines;
}

TableEntries entriesWith(std::initializer_list<std::pair<int, QByteArray>> values) {
  TableEntries entries;
  for (const auto &[b, text] : values)
    entries[size_t(b)] = text;
  return entries;
}

} // namespace

TEST(ConfigEscapes, EscapeAndUnescapeInOrder) {
  struct Case {
    QByteArray entry, line, readBack;
  };
  const Case cases[] = {
      {"plain", "plain", "plain"},
      {"\r\n", "\xFE//10//", "\r\n"},
      {"\n", "//10//", "\n"},
      {"\x1a", "//26//", "\x1a"},
      {QByteArray("\0", 1), QByteArray("\0", 1), QByteArray("\0", 1)},
      {"\xFE", "\xFE", "\r"}, // byte 254 stands for CR in the file
      {"//10//", "//10//", "\n"},
      {"a\rb\nc\x1a"
       "d",
       "a\xFE"
       "b//10//c//26//d",
       "a\rb\nc\x1a"
       "d"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ConfigFile::escapeEntry(c.entry), c.line);
    EXPECT_EQ(ConfigFile::unescapeEntry(c.line), c.readBack);
  }
}

TEST(ConfigSerialize, AsciiPresetLines) {
  const QList<QByteArray> lines = linesOf(ConfigFile::serialize(Presets::ascii(), kFields));
  ASSERT_EQ(lines.size(), 262);
  EXPECT_EQ(lines[0], QByteArray("\0", 1));
  EXPECT_EQ(lines[10], "//10//");
  EXPECT_EQ(lines[13], "\xFE");
  EXPECT_EQ(lines[26], "//26//");
  EXPECT_EQ(lines[65], "A");
  EXPECT_EQ(lines[255], "\xFF");
  EXPECT_EQ(lines.mid(256), QList<QByteArray>({"9600", "None", "8", "1", "COM2", "COM1"}));
}

TEST(ConfigSerialize, ClearPresetWritesEmptyEntryLines) {
  const QByteArray content = ConfigFile::serialize(Presets::clear(), kFields);
  QByteArray expected;
  for (int i = 0; i < 256; ++i)
    expected += "\r\n";
  expected += "9600\r\nNone\r\n8\r\n1\r\nCOM2\r\nCOM1\r\n";
  EXPECT_EQ(content, expected);
}

TEST(ConfigSerialize, FieldsAreSixCodePageLinesWhateverIsPassed) {
  struct Case {
    QStringList fields;
    QList<QByteArray> lines;
  };
  const Case cases[] = {
      {{}, {"", "", "", "", "", ""}},
      {{"1", "2", "3", "4", "5", "6", "7"}, {"1", "2", "3", "4", "5", "6"}},
      {{QString::fromUtf8("\xe2\x82\xac"), "a\r\nb"}, {"\x80", "ab", "", "", "", ""}},
  };
  for (const Case &c : cases) {
    const QList<QByteArray> lines = linesOf(ConfigFile::serialize(Presets::clear(), c.fields));
    ASSERT_EQ(lines.size(), 262);
    EXPECT_EQ(lines.mid(256), c.lines);
  }
}

TEST(ConfigParse, ReadsBackWhatWasWritten) {
  TableEntries entries = entriesWith({{0, QByteArray("\0x\0", 3)},
                                      {1, "\r\n"},
                                      {2, "\n"},
                                      {3, "\x1a"},
                                      {4, "a\r\nb\nc\x1a"},
                                      {5, "\x80\x81\xFD\xFF"},
                                      {255, "last"}});
  const QStringList fields = {"115200", "Even", "7", "1.5", "/dev/ttyUSB0", "COM5"};
  const ConfigData data = ConfigFile::parse(ConfigFile::serialize(entries, fields));
  EXPECT_EQ(data.entriesRead, 256);
  EXPECT_EQ(data.entries, entries);
  EXPECT_EQ(data.fields, fields);

  QByteArray all;
  for (int b = 0; b < 256; ++b)
    all += char(b);
  entries[7] = all;
  QByteArray expected = all;
  expected[254] = '\r';
  EXPECT_EQ(ConfigFile::parse(ConfigFile::serialize(entries, fields)).entries[7], expected);
}

TEST(ConfigParse, LineEnds) {
  struct Case {
    const char *what;
    QByteArray content;
    QList<QByteArray> entries;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF only", "a\nb\n", {"a", "b"}},
      {"no final line end", "a\r\nb", {"a", "b"}},
      {"final lone CR", "a\r\nb\r", {"a", "b"}},
      {"one CR dropped only", "a\r\r\n", {"a\r"}},
      {"lone CR inside a line", "a\rb\n", {"a\rb"}},
      {"empty lines", "\r\n\n\r\n", {"", "", ""}},
      {"NUL bytes", QByteArray("\0\r\n\0\0", 5), {QByteArray(1, '\0'), QByteArray(2, '\0')}},
  };
  for (const Case &c : cases) {
    const ConfigData data = ConfigFile::parse(c.content);
    ASSERT_EQ(data.entriesRead, c.entries.size()) << c.what;
    for (int i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(data.entries[size_t(i)], c.entries[i]) << c.what;
    for (size_t i = c.entries.size(); i < 256; ++i)
      EXPECT_TRUE(data.entries[i].isEmpty()) << c.what;
    EXPECT_TRUE(data.fields.isEmpty()) << c.what;
  }
}

TEST(ConfigParse, FieldsPresentAndNumericForms) {
  QByteArray head;
  for (int i = 0; i < 256; ++i)
    head += "\r\n";
  struct Case {
    QByteArray tail;
    QStringList fields;
  };
  const Case cases[] = {
      {"", {}},
      {"9600", {"9600"}},
      {"9600\r\nOdd\r\n", {"9600", "Odd"}},
      {"abc\r\nNone\r\nx\r\n", {"0", "None", "0"}},
      {"9600.5\r\nNone\r\n 8 \r\n", {"9600.5", "None", "8"}},
      {" 96 00\r\n\r\n&H8\r\n", {"9600", "", "8"}},
      {"1e3\r\n\r\n-7\r\n", {"1000", "", "-7"}},
      {"1e999\r\n\r\n1e-999\r\n", {"0", "", "0"}},
      {"9600\r\nMark\r\n5\r\n2\r\nCOM\xFF\r\nCOM1\r\nextra\r\nmore\r\n",
       {"9600", "Mark", "5", "2", QString::fromUtf8("COM\xc3\xbf"), "COM1"}},
      {"9600\r\nSpace\r\n8\r\n1\r\nCOM2\r\n\xFE\x80",
       {"9600", "Space", "8", "1", "COM2", QString::fromUtf8("\xc3\xbe\xe2\x82\xac")}},
  };
  for (const Case &c : cases) {
    const ConfigData data = ConfigFile::parse(head + c.tail);
    EXPECT_EQ(data.entriesRead, 256);
    EXPECT_EQ(data.fields, c.fields) << c.tail.toStdString();
  }
}

TEST(ConfigParse, OverlongLinesAreReadWhole) {
  const QByteArray longLine = QByteArray(4'000'000, '\xFE');
  const QByteArray escapes = QByteArray("//10//").repeated(700'000);
  const ConfigData data = ConfigFile::parse(longLine + "\r\n" + escapes + "\r\n");
  ASSERT_EQ(data.entriesRead, 2);
  EXPECT_EQ(data.entries[0], QByteArray(4'000'000, '\r'));
  EXPECT_EQ(data.entries[1], QByteArray(700'000, '\n'));
}

TEST(ConfigParse, RandomContentNeverBreaksTheParser) {
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const QByteArray pieces[] = {
      "\r\n", "\n", "\r",  QByteArray(1, '\0'), "//10//", "//26//", "\xFE", "9600", "&H", "1e",
      ".",    "-",  "COM1"};
  for (int round = 0; round < 4000; ++round) {
    QByteArray content;
    // Mostly short and medium files, a few with overlong lines.
    const int kind = pick(100);
    const int length = kind < 10 ? pick(8) : kind < 97 ? pick(4000) : pick(300'000);
    while (content.size() < length) {
      if (pick(3) == 0)
        content += pieces[pick(std::size(pieces))];
      else
        content += char(pick(256));
    }
    if (kind >= 90 && kind < 97)
      content = QByteArray(pick(600), '\n') + content; // lines beyond 262
    const ConfigData data = ConfigFile::parse(content);
    ASSERT_GE(data.entriesRead, 0);
    ASSERT_LE(data.entriesRead, 256);
    ASSERT_LE(data.fields.size(), 6);
    ASSERT_TRUE(data.fields.isEmpty() || data.entriesRead == 256);
  }
}
