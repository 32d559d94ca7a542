// The converter driven through its boxes with a stand-in for the top window's byte box, so
// that every edit travels the whole loop: converter -> byte box -> converter.
#include "f_ascii_val.h"
#include "leadingnumber.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The tests tell a red box by comparing its Base colour with exactly this colour, so any other
// shade counts as not red.
const QColor kRed(255, 0, 0);

// The top window's byte box, reduced to what the converter meets: a value above 255 becomes
// "255" (a change of its own), and after every change the converter's decimal box gets the text.
struct Link {
  // Declared before byteBox, so it is destroyed after it. The writeByteBox connection uses byteBox
  // as its context object, so Qt drops that connection when byteBox is destroyed.
  F_ASCII_VAL conv;
  QLineEdit byteBox;
  // Holds every text the byte box took, in order. A clamp to "255" appears as a separate entry
  // after the text that caused it.
  QStringList byteBoxChanges;
  // Holds one entry per writeByteBox emission: whether the converter's guard was up when it asked
  // the byte box to change.
  std::vector<bool> guardDuringWrite;

  // The starting text is set before the connection exists, so it records no change. The converter
  // learns it only through the explicit call further down.
  explicit Link(const QString &byteBoxText) {
    byteBox.setText(byteBoxText);
    QObject::connect(&byteBox, &QLineEdit::textChanged, [this](const QString &text) {
      byteBoxChanges << text;
      // The clamping setText re-enters this handler, which records "255" and passes it on. The
      // outer call then passes the same "255" once more. Example: typing "7" after "65" records
      // "657", then "255", and the converter receives "255" twice.
      if (LeadingNumber::read(text) > 255)
        byteBox.setText(QStringLiteral("255"));
      // Reads byteBox.text() rather than the parameter, so that after a clamp the converter sees
      // "255" and not the over-range text.
      conv.receiveByteBoxText(byteBox.text());
    });
    // A direct connection runs the write inside the emit. The guard is therefore sampled while the
    // converter is still updating, and the byte box's echo reaches the converter before the emit
    // returns.
    QObject::connect(
        &conv, &F_ASCII_VAL::writeByteBox, &byteBox,
        [this](const QString &text) {
          // Sampled before setText, because the echo from setText could change the guard.
          guardDuringWrite.push_back(conv.guardRaised());
          byteBox.setText(text);
        },
        Qt::DirectConnection);
    // Creating the window hands it the byte box's text, as the top window does.
    conv.receiveByteBoxText(byteBox.text());
    // Opens only after the converter holds the byte box's text, so the first view already shows
    // that value.
    conv.openConverter();
  }

  // Returns the boxes in the order character, decimal, hex, binary, matching the expected lists in
  // the cases.
  QStringList texts() const {
    QStringList out;
    for (int i = 0; i < 4; ++i)
      out << conv.box(i)->text();
    return out;
  }
  bool isRed(int i) const { return conv.box(i)->palette().color(QPalette::Base) == kRed; }
};

// Builds a one-character string from a code point, for control and high codes that have no
// readable literal.
QString chr(int code) {
  return QString(QChar(char16_t(code)));
}

struct Key {
  Qt::Key key;
  Qt::KeyboardModifiers mods = Qt::NoModifier;
  QString text;
};

// The key code comes from the upper-cased character, so 'f' sends Qt::Key_F, while the event text
// keeps the lower-case "f" that the box actually sees.
std::vector<Key> typed(const QString &chars) {
  std::vector<Key> keys;
  for (QChar c : chars)
    keys.push_back({Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c)});
  return keys;
}

const Key kBackspace{Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")};

// Each key is clicked (pressed and released) straight on w, so keyboard focus plays no part.
void press(QWidget *w, const std::vector<Key> &keys) {
  for (const Key &k : keys)
    QTest::sendKeyEvent(QTest::Click, w, k.key, k.text, k.mods);
}

TEST(ConverterLink, OpeningShowsTheByteBoxValue) {
  struct Case {
    const char *name;
    QString byteBox;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"byte 65", "65", {"A", "65", "41", "01000001"}},
      // No byte selected: the decimal box stays empty and the others show code 0, the NUL
      // character itself (drawn as nothing) in the character box.
      {"no byte", "", {chr(0), "", "00", "00000000"}},
      {"byte 255", "255", {chr(0xFF), "255", "FF", "11111111"}},
      {"code page high half", "128", {QString(QChar(0x20AC)), "128", "80", "10000000"}},
      {"unassigned code page byte", "129", {chr(0x81), "129", "81", "10000001"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Link link(c.byteBox);
    EXPECT_EQ(link.texts(), c.expected);
    // Opening must not write back: the byte box keeps its text, even when that text is empty.
    EXPECT_EQ(link.byteBox.text(), c.byteBox);
    EXPECT_FALSE(link.isRed(0));
  }
}

struct EditCase {
  const char *name;
  QString start;  // the byte box when the converter opens
  int box;        // the box that is typed into
  bool selectAll; // whether the box's text is selected before typing
  std::vector<Key> keys;
  QStringList expected; // the four boxes afterwards
  bool red;             // character, decimal and hex boxes pure red
  QString byteBox;      // the byte box afterwards
  // Left null, the clipboard is not touched. A value set by an earlier case stays on the clipboard
  // for later ones.
  QString clipboard = {};
};

std::vector<EditCase> editCases() {
  const Key enter{Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")};
  const Key escape{Qt::Key_Escape, Qt::NoModifier, QString(QChar(27))};
  const Key ctrlA{Qt::Key_A, Qt::ControlModifier, QStringLiteral("a")};
  const Key ctrlV{Qt::Key_V, Qt::ControlModifier, QStringLiteral("v")};
  // Key_unknown with only text, so the converter has to go by the text alone.
  const Key euro{Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x20AC))};
  const Key cyrillic{Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0436))};
  using K = std::vector<Key>;
  // In "next edit clears red", "300" goes to the byte box, which clamps it to "255", and that text
  // replaces the decimal box's text. The Backspace that follows therefore leaves "25", not "30",
  // and all boxes follow 25 with the red gone. By contrast, emptying the hex or binary box gives
  // code 0 and byte box "0", while emptying the decimal box leaves the byte box empty.
  return {
      {"char A", "", 0, false, typed("A"), {"A", "65", "41", "01000001"}, false, "65"},
      {"char replaces the old one",
       "65",
       0,
       false,
       typed("z"),
       {"z", "122", "7A", "01111010"},
       false,
       "122"},
      {"char Backspace",
       "65",
       0,
       false,
       K{kBackspace},
       {chr(8), "8", "08", "00001000"},
       false,
       "8"},
      {"char Enter", "", 0, false, K{enter}, {chr(13), "13", "0D", "00001101"}, false, "13"},
      {"char Escape", "", 0, false, K{escape}, {chr(27), "27", "1B", "00011011"}, false, "27"},
      {"char Ctrl+A", "", 0, false, K{ctrlA}, {chr(1), "1", "01", "00000001"}, false, "1"},
      {"char from the code page",
       "",
       0,
       false,
       K{euro},
       {QString(QChar(0x20AC)), "128", "80", "10000000"},
       false,
       "128"},
      {"char outside the code page refused",
       "65",
       0,
       false,
       K{cyrillic},
       {"A", "65", "41", "01000001"},
       false,
       "65"},
      {"char paste takes the first pasted character",
       "65",
       0,
       false,
       K{ctrlV},
       {"H", "72", "48", "01001000"},
       false,
       "72",
       "Hi"},
      {"hex first key", "", 2, true, typed("4"), {chr(4), "4", "4", "00000100"}, false, "4"},
      {"hex two keys", "", 2, true, typed("41"), {"A", "65", "41", "01000001"}, false, "65"},
      {"hex lower case turns upper",
       "",
       2,
       true,
       typed("ff"),
       {chr(0xFF), "255", "FF", "11111111"},
       false,
       "255"},
      {"hex refuses non-digits",
       "65",
       2,
       true,
       typed("gG- "),
       {"A", "65", "41", "01000001"},
       false,
       "65"},
      {"hex emptied gives code 0",
       "65",
       2,
       true,
       K{kBackspace},
       {chr(0), "0", "", "00000000"},
       false,
       "0"},
      {"bin keeps the typed digits",
       "",
       3,
       true,
       typed("101"),
       {chr(5), "5", "05", "101"},
       false,
       "5"},
      {"bin refuses other digits",
       "65",
       3,
       true,
       typed("2a"),
       {"A", "65", "41", "01000001"},
       false,
       "65"},
      {"bin emptied gives code 0",
       "65",
       3,
       true,
       K{kBackspace},
       {chr(0), "0", "00", ""},
       false,
       "0"},
      {"dec typed", "", 1, true, typed("66"), {"B", "66", "42", "01000010"}, false, "66"},
      {"dec keeps leading zeros",
       "",
       1,
       true,
       typed("065"),
       {"A", "065", "41", "01000001"},
       false,
       "065"},
      {"dec Backspace deletes",
       "65",
       1,
       false,
       K{kBackspace},
       {chr(6), "6", "06", "00000110"},
       false,
       "6"},
      {"dec refuses non-digits",
       "65",
       1,
       true,
       typed("a- .+"),
       {"A", "65", "41", "01000001"},
       false,
       "65"},
      {"dec refuses the paste key",
       "65",
       1,
       true,
       K{ctrlV},
       {"A", "65", "41", "01000001"},
       false,
       "65",
       "9"},
      // 300 stays red, the other boxes keep what "30" wrote, and the byte box's answer "255"
      // lands in the decimal box without an update.
      {"dec above 255", "", 1, true, typed("300"), {chr(30), "255", "1E", "00011110"}, true, "255"},
      {"dec 256 is red too",
       "",
       1,
       true,
       typed("256"),
       {chr(25), "255", "19", "00011001"},
       true,
       "255"},
      {"next edit clears red",
       "",
       1,
       true,
       K{typed("300")[0], typed("300")[1], typed("300")[2], kBackspace},
       {chr(25), "25", "19", "00011001"},
       false,
       "25"},
      {"dec emptied leaves no byte",
       "65",
       1,
       true,
       K{kBackspace},
       {chr(0), "", "00", "00000000"},
       false,
       ""},
  };
}

TEST(ConverterLink, TypedKeysRewriteTheOtherBoxesAndTheByteBox) {
  for (const EditCase &c : editCases()) {
    SCOPED_TRACE(c.name);
    // Only the paste cases set the clipboard. "dec refuses the paste key" puts "9" there, so a
    // refused paste shows up as no change rather than as an empty paste.
    if (!c.clipboard.isNull())
      QApplication::clipboard()->setText(c.clipboard);
    Link link(c.start);
    QLineEdit *target = link.conv.box(c.box);
    // With the text selected, the first key replaces it. Otherwise the cursor goes to the end
    // without selecting, so Backspace turns "65" into "6".
    if (c.selectAll)
      target->selectAll();
    else
      target->end(false);
    press(target, c.keys);
    EXPECT_EQ(link.texts(), c.expected);
    // Only the character, decimal and hex boxes ever turn red; the binary box is checked
    // separately as never red.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(link.isRed(i), c.red) << "box " << i;
    EXPECT_FALSE(link.isRed(3));
    EXPECT_EQ(link.byteBox.text(), c.byteBox);
    // After each edit, including the byte box's answer, the guard must be down again.
    EXPECT_FALSE(link.conv.guardRaised());
  }
}

TEST(ConverterLink, RedBoxesReturnToTheNormalBackground) {
  Link link("");
  // The normal colour is read before any edit, so the test compares against the converter's own
  // default.
  const QColor normal = link.conv.box(0)->palette().color(QPalette::Base);
  ASSERT_NE(normal, kRed);
  link.conv.box(1)->selectAll();
  // "999" is above 255, which marks the boxes red.
  press(link.conv.box(1), typed("999"));
  ASSERT_TRUE(link.isRed(0));
  press(link.conv.box(0), typed("A"));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(link.conv.box(i)->palette().color(QPalette::Base), normal) << "box " << i;
}

TEST(ConverterLink, OneEditWritesTheByteBoxOnceWithTheGuardRaised) {
  Link link("");
  // Drops anything construction may have recorded, so only this edit is counted.
  link.byteBoxChanges.clear();
  link.guardDuringWrite.clear();
  press(link.conv.box(0), typed("A"));
  // The rewrites of the other boxes and the byte box's echo raise no further updates.
  EXPECT_EQ(link.byteBoxChanges, QStringList{"65"});
  // Exactly one write, made with the guard up; the rewrites of the other boxes add none.
  EXPECT_EQ(link.guardDuringWrite, std::vector<bool>{true});
  EXPECT_FALSE(link.conv.guardRaised());
}

TEST(ConverterLink, ByteBoxChangesReachTheConverterEvenWhenHidden) {
  Link link("65");
  link.conv.close();
  ASSERT_FALSE(link.conv.isVisible());
  link.guardDuringWrite.clear();
  // QLineEdit::setText left the cursor at the end, so this makes "657", which the byte box clamps
  // to "255".
  press(&link.byteBox, typed("7"));
  EXPECT_EQ(link.texts(), (QStringList{chr(0xFF), "255", "FF", "11111111"}));
  EXPECT_EQ(link.byteBox.text(), "255");
  // 255 is in range, so the decimal box is not red.
  EXPECT_FALSE(link.isRed(1));
  // The converter hands back what it was given; the byte box does not change again.
  EXPECT_EQ(link.byteBoxChanges.last(), "255");
  // A change made by the program, not by typing, reaches the converter as well.
  link.byteBox.setText("66");
  EXPECT_EQ(link.texts(), (QStringList{"B", "66", "42", "01000010"}));
}

TEST(ConverterLink, ByteBoxAnswerDuringAnUpdateOnlyLandsInTheDecimalBox) {
  F_ASCII_VAL conv;
  conv.receiveByteBoxText("65");
  // Answers "200" from inside the emit, while the converter is still updating after the edit.
  QObject::connect(
      &conv, &F_ASCII_VAL::writeByteBox, &conv,
      [&conv](const QString &) { conv.receiveByteBoxText("200"); }, Qt::DirectConnection);
  conv.box(3)->selectAll();
  // Code 1 reaches the character and hex boxes. The binary box keeps the typed "1", and only the
  // decimal box takes "200", with no further update following from it.
  press(conv.box(3), typed("1"));
  QStringList texts;
  for (int i = 0; i < 4; ++i)
    texts << conv.box(i)->text();
  EXPECT_EQ(texts, (QStringList{chr(1), "200", "01", "1"}));
}

} // namespace
