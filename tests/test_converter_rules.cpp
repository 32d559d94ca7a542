// Which character a key press types, and what each box does with it.
#include "converterrules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ConverterRules, TypedCodeOfKeys) {
  struct Case {
    const char *name;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    int code;
  };
  // Ctrl with a letter gives the letter's place in the alphabet (A is 1, V is 22, Z is 26), and
  // Ctrl+[ gives 27 like Escape. Ctrl with a digit gives no character. Ctrl+Alt goes by its text,
  // not the key. Backspace and keypad Enter still give 8 and 13 with empty text, while Tab and
  // Delete give none.
  const std::vector<Case> cases = {
      {"letter", Qt::Key_A, Qt::NoModifier, "a", 'a'},
      {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
      {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "", 8},
      {"Return", Qt::Key_Return, Qt::NoModifier, "\r", 13},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "", 13},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, "", 27},
      {"Ctrl+A with letter text", Qt::Key_A, Qt::ControlModifier, "a", 1},
      {"Ctrl+A with control text", Qt::Key_A, Qt::ControlModifier, "\x01", 1},
      {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, "", 22},
      {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, "", 26},
      {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, "", 27},
      {"AltGr types its text", Qt::Key_E, Qt::ControlModifier | Qt::AltModifier,
       QString(QChar(0x20AC)), 0x80},
      {"code page character", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0178)), 0x9F},
      {"outside the code page", Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0436)),
       ConverterRules::kOutsidePage},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, "\x7f", ConverterRules::kNoCharacter},
      {"Tab moves focus", Qt::Key_Tab, Qt::NoModifier, "\t", ConverterRules::kNoCharacter},
      {"arrow", Qt::Key_Left, Qt::NoModifier, "", ConverterRules::kNoCharacter},
      {"bare Shift", Qt::Key_Shift, Qt::ShiftModifier, "", ConverterRules::kNoCharacter},
      {"Ctrl+digit", Qt::Key_1, Qt::ControlModifier, "1", ConverterRules::kNoCharacter},
  };
  // Every case is checked in full; each failure names its case.
  for (const Case &c : cases)
    EXPECT_EQ(ConverterRules::typedCode(c.key, c.mods, c.text), c.code) << c.name;
}

// Box 0 is character, 1 decimal, 2 hex, 3 binary. Keys that give no character, and Backspace (8)
// in boxes 1 to 3, are passed on to the line edit itself.
TEST(ConverterRules, KeyActionsPerBox) {
  using A = ConverterRules::KeyAction;
  struct Case {
    int box;
    int code;
    A::Kind kind;
    QString text;
  };
  // Box 0 replaces its whole text with the character for the code, so 0x80 becomes the code page's
  // character, not U+0080. Code 22 (Ctrl+V) in box 0 clears the box and passes the key on, but box
  // 1 refuses it. Hex letters are inserted upper-cased ('c' gives "C"), and Enter is refused in
  // the hex box.
  const std::vector<Case> cases = {
      {0, 'x', A::ReplaceAll, "x"},
      {0, 8, A::ReplaceAll, QString(QChar(8))},
      {0, 0x80, A::ReplaceAll, QString(QChar(0x20AC))},
      {0, 22, A::ClearAndPass, ""},
      {0, ConverterRules::kOutsidePage, A::Refuse, ""},
      {0, ConverterRules::kNoCharacter, A::PassOn, ""},
      {1, '7', A::Insert, "7"},
      {1, 8, A::PassOn, ""},
      {1, 'a', A::Refuse, ""},
      {1, 22, A::Refuse, ""},
      {1, ConverterRules::kNoCharacter, A::PassOn, ""},
      {2, 'c', A::Insert, "C"},
      {2, 'F', A::Insert, "F"},
      {2, '9', A::Insert, "9"},
      {2, 'g', A::Refuse, ""},
      {2, 8, A::PassOn, ""},
      {2, 13, A::Refuse, ""},
      {3, '1', A::Insert, "1"},
      {3, '2', A::Refuse, ""},
      {3, 8, A::PassOn, ""},
      {3, ConverterRules::kOutsidePage, A::Refuse, ""},
  };
  for (const Case &c : cases) {
    const A action = ConverterRules::keyAction(c.box, c.code);
    EXPECT_EQ(action.kind, c.kind) << "box " << c.box << " code " << c.code;
    EXPECT_EQ(action.text, c.text) << "box " << c.box << " code " << c.code;
  }
}

// Box 0 reads empty text or a character outside the code page as Nothing. An empty numeric box
// reads as code 0.
TEST(ConverterRules, ReadingBoxTexts) {
  using R = ConverterRules::Reading;
  struct Case {
    int box;
    QString text;
    R::Kind kind;
    int code;
  };
  // The decimal reading skips spaces and stops at the first other character (" 6 5x" gives 65,
  // "2.5" gives 2) and takes "&HFF" as 255. A fraction above 255 ("255.4") is over range even
  // though its whole part is 255, and "-5" gives Nothing. Lower-case "0a" reads as 0 in the hex
  // box, and "102" reads as 0 in the binary box.
  const std::vector<Case> cases = {
      {0, "", R::Nothing, 0},
      {0, QString(QChar(0)), R::Code, 0},
      {0, QString(QChar(0x20AC)), R::Code, 0x80},
      {0, QString(QChar(0x0436)), R::Nothing, 0},
      {1, "", R::Code, 0},
      {1, "65", R::Code, 65},
      {1, " 6 5x", R::Code, 65},
      {1, "&HFF", R::Code, 255},
      {1, "2.5", R::Code, 2},
      {1, "255.4", R::OverRange, 0},
      {1, "256", R::OverRange, 0},
      {1, "-5", R::Nothing, 0},
      {2, "", R::Code, 0},
      {2, "0A", R::Code, 10},
      {2, "0a", R::Code, 0},
      {2, "FF", R::Code, 255},
      {3, "101", R::Code, 5},
      {3, "102", R::Code, 0},
      {3, "11111111", R::Code, 255},
  };
  for (const Case &c : cases) {
    const R r = ConverterRules::read(c.box, c.text);
    EXPECT_EQ(r.kind, c.kind) << "box " << c.box << " text " << c.text.toStdString();
    EXPECT_EQ(r.code, c.code) << "box " << c.box << " text " << c.text.toStdString();
  }
}

// Hex is always two upper-case digits, binary eight digits, and decimal unpadded. The character
// form of 0x8D is the character with that same code.
TEST(ConverterRules, Forms) {
  struct Case {
    int code;
    QString chr, dec, hex, bin;
  };
  const std::vector<Case> cases = {
      {0, QString(QChar(0)), "0", "00", "00000000"},
      {10, "\n", "10", "0A", "00001010"},
      {65, "A", "65", "41", "01000001"},
      {0x8D, QString(QChar(0x8D)), "141", "8D", "10001101"},
      {255, QString(QChar(0xFF)), "255", "FF", "11111111"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ConverterRules::form(0, c.code), c.chr) << c.code;
    EXPECT_EQ(ConverterRules::form(1, c.code), c.dec) << c.code;
    EXPECT_EQ(ConverterRules::form(2, c.code), c.hex) << c.code;
    EXPECT_EQ(ConverterRules::form(3, c.code), c.bin) << c.code;
  }
}

} // namespace
