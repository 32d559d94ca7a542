// The port settings of a session: the settings string read and written in
// one place, the texts of boxes and configuration files, and what the
// application's own settings change.

#include "linesettings.h"
#include "portsettings.h"
#include "presets.h"

#include <gtest/gtest.h>

namespace {

TEST(LineSettings, TheLeadingPartsAreEnoughAndTheRestIsN81) {
  struct Case {
    const char *given;
    const char *printed; // nullptr: refused
  };
  // A baud alone is filled out with N,8,1, and the parity letter may be in either case. 3 and 9
  // data bits are refused, as are a stop size of 3, a fifth field, an empty field, and a baud that
  // is zero, negative or not a number.
  const Case cases[] = {{"19200", "19200,N,8,1"},
                        {"19200,E", "19200,E,8,1"},
                        {"19200,E,7", "19200,E,7,1"},
                        {"19200,E,7,1", "19200,E,7,1"},
                        {"9600,o,5,1.5", "9600,O,5,1.5"},
                        {"115200,M,8,2", "115200,M,8,2"},
                        {"300,S,6,1", "300,S,6,1"},
                        {"0", nullptr},
                        {"-9600", nullptr},
                        {"fast", nullptr},
                        {"19200,X", nullptr},
                        {"19200,E,9", nullptr},
                        {"19200,E,3", nullptr},
                        {"19200,E,7,3", nullptr},
                        {"19200,E,7,1,1", nullptr},
                        {"", nullptr},
                        {"19200,,7,1", nullptr}};
  for (const Case &c : cases) {
    const auto line = LineSettings::parseLeading(c.given);
    if (!c.printed) {
      EXPECT_FALSE(line.has_value()) << c.given;
      continue;
    }
    ASSERT_TRUE(line.has_value()) << c.given;
    EXPECT_EQ(line->toString(), c.printed) << c.given;
    // What is printed reads back as the same settings.
    EXPECT_EQ(LineSettings::parse(line->toString()), line) << c.given;
  }
}

TEST(PortSettings, TypedValuesBecomeTheTextsOfBoxesAndFiles) {
  struct Case {
    const char *line;
    QStringList fields; // baud, parity, data bits, stop bits as saved
  };
  // The first four fields are baud, parity name, data bits and stop bits, as saved.
  const Case cases[] = {{"19200,E,7,2", {"19200", "Even", "7", "2"}},
                        {"9600,N,8,1", {"9600", "None", "8", "1"}},
                        {"1200,O,5,1.5", {"1200", "Odd", "5", "1.5"}},
                        {"38400,M,6,1", {"38400", "Mark", "6", "1"}},
                        {"4800,S,8,2", {"4800", "Space", "8", "2"}}};
  for (const Case &c : cases) {
    PortSettings s;
    s.setLine(*LineSettings::parse(c.line));
    EXPECT_EQ(s.toFields().mid(0, 4), c.fields) << c.line;
    EXPECT_EQ(s.settingsString(), c.line);
    EXPECT_EQ(s.line(), LineSettings::parse(c.line)) << c.line;
  }
}

TEST(PortSettings, FieldsGoInInFileOrderAndTextsStayAsTyped) {
  PortSettings s;
  // The defaults are 9600 None 8 1, followed by two port names.
  EXPECT_EQ(s.toFields(), (QStringList{"9600", "None", "8", "1", "COM2", "COM1"}));
  EXPECT_EQ(s.settingsString(), "9600,N,8,1");
  // A configuration with fewer lines changes only the fields it has.
  s.applyFields({"19200", "Even"});
  EXPECT_EQ(s.toFields(), (QStringList{"19200", "Even", "8", "1", "COM2", "COM1"}));
  s.applyFields({"96x", "Odd", "7", "2", "/dev/ttyUSB0", "COM5", "ignored"});
  EXPECT_EQ(s.toFields(), (QStringList{"96x", "Odd", "7", "2", "/dev/ttyUSB0", "COM5"}));
  // A rate typed by hand that no device takes is kept, and opens nothing.
  EXPECT_EQ(s.settingsString(), "96x,O,7,2");
  EXPECT_FALSE(s.line().has_value());
}

TEST(PortSettings, TheApplicationsSettingsAreMirroredAsFarAsTheyAreKnown) {
  PortSettings s;
  // The result is true only when the rate changes; 0 and the current rate return false.
  EXPECT_FALSE(s.mirrorBaudRate(0)) << "a hang-up is no rate";
  EXPECT_FALSE(s.mirrorBaudRate(9600)) << "the rate held already";
  EXPECT_TRUE(s.mirrorBaudRate(38400));
  EXPECT_EQ(s.baud, "38400");
  struct Case {
    int stop, parity, bits;
    QStringList fields;
  };
  // The cases run in order on one object, each building on the last. Stop codes 0, 1, 2 give 1,
  // 1.5, 2; parity 1 to 4 gives Odd, Even, Mark, Space; bits from 5 to 8 are taken. Out-of-range
  // values keep the field: {0, 3, 3} sets Mark and stop 1 but keeps 5 data bits.
  const Case cases[] = {
      {2, 2, 7, {"38400", "Even", "7", "2"}},  {1, 1, 8, {"38400", "Odd", "8", "1.5"}},
      {0, 4, 5, {"38400", "Space", "5", "1"}}, {-1, -1, -1, {"38400", "Space", "5", "1"}},
      {3, 5, 9, {"38400", "Space", "5", "1"}}, {0, 3, 3, {"38400", "Mark", "5", "1"}}};
  for (const Case &c : cases) {
    s.mirrorLineSettings(c.stop, c.parity, c.bits);
    EXPECT_EQ(s.toFields().mid(0, 4), c.fields) << c.stop << " " << c.parity << " " << c.bits;
  }
}

TEST(Presets, ACommandLineNamesEachPresetOfTheWindow) {
  // The name "names" maps to command1, so each command-line name differs from the function name.
  const std::pair<const char *, TableEntries> named[] = {
      {"hex", Presets::hex()},     {"dec", Presets::dec()},       {"bin", Presets::bin()},
      {"ascii", Presets::ascii()}, {"ascii2", Presets::ascii2()}, {"ascii3", Presets::ascii3()},
      {"clear", Presets::clear()}, {"names", Presets::command1()}};
  for (const auto &[name, entries] : named) {
    const auto preset = Presets::named(name);
    ASSERT_TRUE(preset.has_value()) << name;
    EXPECT_TRUE(*preset == entries) << name;
  }
  // The count of names equals this table's size, so every preset is named here.
  EXPECT_EQ(Presets::names().size(), int(std::size(named)));
  // Lookup is case-sensitive, and neither the empty name nor a function name is a preset.
  for (const char *other : {"HEX", "", "Default", "command1"})
    EXPECT_FALSE(Presets::named(other).has_value()) << other;
}

} // namespace
