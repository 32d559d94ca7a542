/*
 * Checks the byte display presets, each a list of 256 entries indexed by byte value, against spot
 * samples and against rules rebuilt here from the helpers below. The last test writes one preset
 * and then another into a DisplayTable through setEntry and expects only the second to remain.
 */
#include "displaytable.h"
#include "presets.h"

#include <gtest/gtest.h>

#include <QList>

#include <functional>

namespace {

QByteArray byteItself(int b) {
  return QByteArray(1, char(b));
}
QByteArray dec(int b) {
  return "[" + QByteArray::number(b) + "]";
}
QByteArray hex(int b) {
  // Upper-case hex padded to two digits, so 10 gives "[0A]" and 255 gives "[FF]".
  return "[" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0') + "]";
}

// Bytes 0 to 31 and 127 to 160 count as unprintable; ascii2 and ascii3 show these as bracketed
// numbers and every other byte as itself.
bool nonPrintable(int b) {
  return b <= 31 || (b >= 127 && b <= 160);
}

struct Preset {
  const char *name;
  std::function<TableEntries()> make;
};

// Name lookup for make(); command1 has no rule in the rule test and is covered by its own test
// instead.
const Preset kPresets[] = {
    {"hex", Presets::hex},     {"dec", Presets::dec},           {"bin", Presets::bin},
    {"ascii", Presets::ascii}, {"ascii2", Presets::ascii2},     {"ascii3", Presets::ascii3},
    {"clear", Presets::clear}, {"command1", Presets::command1},
};

// Searches by name and returns an empty list for a name not in kPresets.
TableEntries make(const char *name) {
  for (const Preset &p : kPresets) {
    if (QByteArray(p.name) == name)
      return p.make();
  }
  return {};
}

} // namespace

TEST(Presets, ListedEntries) {
  struct Case {
    const char *preset;
    int byte;
    QByteArray entry;
  };
  const Case cases[] = {
      {"ascii2", 31, "[31]"},
      {"ascii2", 32, " "},
      {"ascii2", 126, "~"},
      {"ascii2", 127, "[127]"},
      {"ascii2", 160, "[160]"},
      {"ascii2", 161, "\xA1"},
      {"ascii3", 0, "[00]"},
      {"ascii3", 31, "[1F]"},
      {"ascii3", 127, "[7F]"},
      {"ascii3", 160, "[A0]"},
      {"ascii3", 65, "A"},
      {"hex", 10, "[0A]"},
      {"hex", 255, "[FF]"},
      {"dec", 0, "[0]"},
      {"dec", 200, "[200]"},
      {"bin", 0, "[00000000]"},
      {"bin", 5, "[00000101]"},
      {"bin", 255, "[11111111]"},
      {"command1", 0, "[NUL]"},
      {"command1", 14, "[14]"},
      {"command1", 21, "[NAK]"},
      {"command1", 26, "[26]"},
      {"command1", 27, "[ESC]"},
      {"command1", 126, "~"},
      {"command1", 127, "[127]"},
      {"command1", 200, "[200]"},
      {"command1", 8, "[BackSpace]"},
      {"command1", 9, "[HTAB]"},
      {"command1", 11, "[VTAB]"},
      {"command1", 13, "[CR]"},
      {"ascii", 0, QByteArray("\0", 1)},
      {"ascii", 10, "\n"},
      {"ascii", 13, "\r"},
      {"ascii", 255, "\xFF"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(make(c.preset)[size_t(c.byte)], c.entry) << c.preset << " byte " << c.byte;
}

TEST(Presets, EveryEntryFollowsItsRule) {
  struct Rule {
    const char *preset;
    std::function<QByteArray(int)> entry;
  };
  const Rule rules[] = {
      {"hex", hex},
      {"dec", dec},
      {"ascii", byteItself},
      {"clear", [](int) { return QByteArray(); }},
      {"ascii2", [](int b) { return nonPrintable(b) ? dec(b) : byteItself(b); }},
      {"ascii3", [](int b) { return nonPrintable(b) ? hex(b) : byteItself(b); }},
      {"bin",
       [](int b) {
         QByteArray digits;
         // Most significant bit first, so 5 becomes "[00000101]".
         for (int bit = 7; bit >= 0; --bit)
           digits += (b >> bit) & 1 ? '1' : '0';
         return "[" + digits + "]";
       }},
  };
  for (const Rule &r : rules) {
    const TableEntries entries = make(r.preset);
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(entries[size_t(b)], r.entry(b)) << r.preset << " byte " << b;
  }
}

TEST(Presets, Command1NamesOnlyTheListedControlCodes) {
  // Unlike ascii2, only 32 to 126 show as themselves here; every unnamed byte outside that range,
  // including 161 to 255, shows as its decimal number, so 200 gives "[200]".
  const QList<int> named = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 21, 27};
  const TableEntries entries = Presets::command1();
  for (int b = 0; b < 256; ++b) {
    const bool printable = b >= 32 && b <= 126;
    // A named code must not start with its own bracketed number: 12 shows as "[FF]", not "[12]".
    if (named.contains(b))
      EXPECT_FALSE(entries[size_t(b)].startsWith("[" + QByteArray::number(b))) << b;
    else
      EXPECT_EQ(entries[size_t(b)], printable ? byteItself(b) : dec(b)) << b;
  }
  EXPECT_EQ(entries[1], "[SOH]");
  EXPECT_EQ(entries[12], "[FF]");
}

// The text helpers give bare digits without brackets, with hex in upper case padded to two digits
// and binary padded to eight.
TEST(Presets, NumberForms) {
  struct Case {
    int b;
    const char *decimal, *hexadecimal, *binary;
  };
  const Case cases[] = {
      {0, "0", "00", "00000000"},
      {10, "10", "0A", "00001010"},
      {65, "65", "41", "01000001"},
      {255, "255", "FF", "11111111"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Presets::decText(c.b), c.decimal);
    EXPECT_EQ(Presets::hexText(c.b), c.hexadecimal);
    EXPECT_EQ(Presets::binText(c.b), c.binary);
  }
}

TEST(Presets, SecondPresetLeavesNothingOfTheFirst) {
  for (const Preset &first : kPresets) {
    for (const Preset &second : kPresets) {
      DisplayTable table;
      // Every pair, including a preset after itself, is applied entry by entry; clear writes empty
      // entries, so pairs with it check both that an empty entry overwrites what was there and
      // that a later entry overwrites an empty one.
      for (const TableEntries &preset : {first.make(), second.make()}) {
        for (int b = 0; b < DisplayTable::Size; ++b)
          table.setEntry(b, preset[size_t(b)]);
      }
      EXPECT_EQ(table.entries(), second.make()) << first.name << " then " << second.name;
    }
  }
}
