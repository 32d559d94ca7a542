/*
 * Checks the configuration file's byte format without touching the disk. escapeEntry and
 * unescapeEntry map one entry to one line and back. serialize writes 256 entry lines and then six
 * field lines, each ending in CR LF, and parse turns such content into a ConfigData. parse is
 * checked on line ends, numeric forms of fields, length bounds and random input.
 */
#include "configfile.h"
#include "displaytable.h"
#include "presets.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const QStringList kFields = {"9600", "None", "8", "1", "COM2", "COM1"};

// Splits serialized content on LF, checks that the content ends with a line end and that every
// line ends in CR, then removes the trailing empty piece and each CR.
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

TEST(ConfigEscapes, EveryByteComesBack) {
  struct Case {
    QByteArray entry, line;
  };
  // Each pair must hold both ways, so no two entries share a line; for example, \xFE\r\xFE escapes
  // to //254//, then a bare 254 for the CR, then //254// again.
  const Case cases[] = {
      {"plain", "plain"},
      {"\r\n", "\xFE//10//"},
      {"\n", "//10//"},
      {"\x1a", "//26//"},
      {QByteArray("\0", 1), QByteArray("\0", 1)},
      {"\xFE", "//254//"}, // byte 254 has its own escape, since a bare 254 is CR
      {"\xFE\r\xFE", "//254//\xFE//254//"},
      {"\xFE"
       "10//",
       "//254//10//"}, // escapes are read from the start, one at a time
      {"/\n", "///10//"},
      {"//\xFE", "////254//"},
      {"a\rb\nc\x1a"
       "d\xFE",
       "a\xFE"
       "b//10//c//26//d//254//"},
  };
  for (const Case &c : cases) {
    // The hex form goes in the message because most of these bytes cannot be printed.
    EXPECT_EQ(ConfigFile::escapeEntry(c.entry), c.line) << c.entry.toHex().constData();
    EXPECT_EQ(ConfigFile::unescapeEntry(c.line), c.entry) << c.line.toHex().constData();
  }
}

TEST(ConfigEscapes, LinesOfOlderFilesReadAsBefore) {
  struct Case {
    QByteArray line, entry;
  };
  // A bare 254 reads as CR and known escapes read as their bytes; text that is not a complete
  // known escape, such as //10 or //25//, stays as written.
  const Case cases[] = {
      {"\xFE", "\r"}, // ASCII2's own byte 254, as older saves wrote it
      {"\xFE//10//", "\r\n"}, {"//10//", "\n"},     {"x//26//y", "x\x1ay"},
      {"//10", "//10"},       {"//25//", "//25//"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ConfigFile::unescapeEntry(c.line), c.entry) << c.line.toHex().constData();
}

TEST(ConfigSerialize, AsciiPresetLines) {
  const QList<QByteArray> lines = linesOf(ConfigFile::serialize(Presets::ascii(), kFields));
  // 256 entry lines and six field lines.
  ASSERT_EQ(lines.size(), 262);
  EXPECT_EQ(lines[0], QByteArray("\0", 1));
  EXPECT_EQ(lines[10], "//10//");
  // The CR entry is written as a bare 254, while byte 255 is written unescaped.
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
  // Missing fields become empty lines and extra ones are dropped; fields are written in the code
  // page, so the euro sign becomes byte 128, and CR and LF are taken out so the field stays on one
  // line.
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

  // One entry holds every byte value, and entry 254 takes ASCII2's, which is byte 254 itself, so
  // both go through the //254// escape and back.
  QByteArray all;
  for (int b = 0; b < 256; ++b)
    all += char(b);
  entries[7] = all;
  entries[254] = Presets::ascii2()[254];
  EXPECT_EQ(ConfigFile::parse(ConfigFile::serialize(entries, fields)).entries, entries);
}

TEST(ConfigParse, LineEnds) {
  struct Case {
    const char *what;
    QByteArray content;
    QList<QByteArray> entries;
  };
  // Only one CR before the LF is dropped, a lone CR inside a line is kept, and a last line with no
  // LF still counts; with fewer than 256 entries no fields are read.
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
    // Entries after the ones read stay empty.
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
  // The first and third fields are turned into numbers: spaces are removed, &H reads as hex,
  // exponents are applied, and unreadable or out-of-range values become 0, though 9600.5 keeps its
  // text; text fields are read from the code page, and lines after the sixth are ignored.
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

TEST(ConfigParse, LinesAndEntriesAreBoundedInLength) {
  const qsizetype max = ConfigFile::MaxLineLength;
  const qsizetype maxEntry = DisplayTable::MaxEntryBytes;
  struct Case {
    const char *what;
    QByteArray content;
    int entriesRead;
  };
  // The longest line: the longest entry of byte 254, each escaped.
  const QByteArray longest = QByteArray("//254//").repeated(maxEntry);
  // Seven bytes per escape times the longest entry gives exactly MaxLineLength.
  ASSERT_EQ(longest.size(), max);
  const QByteArray tooLong(max + 1, 'x');
  const QByteArray entryTooLong(maxEntry + 1, 'y');
  // A line of MaxLineLength bytes is read, but one byte more ends the parse there, keeping only
  // the entries before it; "a", then the overlong line, reads just one entry, and a line whose
  // unescaped entry is over the table's bound ends it in the same way.
  const Case cases[] = {
      {"longest line with CR LF", longest + "\r\nnext\r\n", 2},
      {"longest line with LF", longest + "\nnext\n", 2},
      {"longest last line, CR at the end", "a\n" + longest + "\r", 2},
      {"longest last line", "a\n" + longest, 2},
      {"one byte more with CR LF", "a\r\n" + tooLong + "\r\nnext\r\n", 1},
      {"one byte more at the end", "a\r\nb\r\n" + tooLong, 2},
      {"one byte more, CR at the end", tooLong + "\r", 0},
      {"no line end at all", QByteArray(4 * max, 'z'), 0},
      {"an entry one byte beyond the table's", "a\r\n" + entryTooLong + "\r\nnext\r\n", 1},
      {"the longest entry", "a\r\n" + QByteArray(maxEntry, 'y') + "\r\nnext\r\n", 3},
  };
  for (const Case &c : cases) {
    const ConfigData data = ConfigFile::parse(c.content);
    EXPECT_EQ(data.entriesRead, c.entriesRead) << c.what;
    // Selects the two cases that begin with the longest line; its escapes come back as
    // MaxEntryBytes bytes of 254.
    if (c.entriesRead == 2 && c.content.startsWith(longest)) {
      EXPECT_EQ(data.entries[0], QByteArray(maxEntry, '\xFE')) << c.what;
    }
    for (int i = 0; i < data.entriesRead; ++i)
      EXPECT_LE(data.entries[size_t(i)].size(), maxEntry) << c.what;
  }
}

TEST(ConfigParse, EscapesWithinTheBoundReadWhole) {
  const qsizetype maxEntry = DisplayTable::MaxEntryBytes;
  // At six bytes per //10//, each line stays under the line bound, so both read whole; a line's
  // length and its entry's length are bounded separately.
  const QByteArray escapes = QByteArray("//10//").repeated(maxEntry);
  const ConfigData data = ConfigFile::parse(escapes + "\r\n" + escapes + "\r\n");
  ASSERT_EQ(data.entriesRead, 2);
  EXPECT_EQ(data.entries[1], QByteArray(maxEntry, '\n'));
}

TEST(ConfigParse, RandomContentNeverBreaksTheParser) {
  // A fixed seed makes any failure repeatable.
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const QByteArray pieces[] = {
      "\r\n", "\n", "\r",  QByteArray(1, '\0'), "//10//", "//26//", "\xFE", "9600", "&H", "1e",
      ".",    "-",  "COM1"};
  for (int round = 0; round < 4000; ++round) {
    QByteArray content;
    // Mostly short and medium files, a few with overlong lines.
    const int kind = pick(100);
    // About 10% of rounds are up to 7 bytes long, 87% up to 3999 bytes and 3% up to 299999 bytes,
    // enough for some lines to go past the bound.
    const int length = kind < 10 ? pick(8) : kind < 97 ? pick(4000) : pick(300'000);
    while (content.size() < length) {
      if (pick(3) == 0)
        content += pieces[pick(std::size(pieces))];
      else
        content += char(pick(256));
    }
    // Seven in every hundred rounds get up to 599 empty lines in front, which pushes the content
    // past the 262 lines that are read.
    if (kind >= 90 && kind < 97)
      content = QByteArray(pick(600), '\n') + content; // lines beyond 262
    const ConfigData data = ConfigFile::parse(content);
    // Whatever the input, at most 256 entries and six fields are read, and fields appear only
    // after all 256 entries.
    ASSERT_GE(data.entriesRead, 0);
    ASSERT_LE(data.entriesRead, 256);
    ASSERT_LE(data.fields.size(), 6);
    ASSERT_TRUE(data.fields.isEmpty() || data.entriesRead == 256);
  }
}
