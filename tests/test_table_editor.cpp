// The table editor on real widgets: a byte box, a text box and the grid that
// mirrors a display table, driven by keys, program-set texts and clicks.
#include "codepage.h"
#include "displaytable.h"
#include "entrytextbox.h"
#include "presets.h"
#include "tableeditor.h"
#include "tablegrid.h"
#include "userinput.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <vector>

namespace {

struct Rig {
  QWidget window;
  QLineEdit *ascii = new QLineEdit(&window);
  QPlainTextEdit *texte = new EntryTextBox(&window);
  QTableWidget *grid = TableGrid::createGrid(&window);
  DisplayTable table;
  TableGrid tableGrid{grid, &table};
  TableEditor editor{ascii, texte, grid, &tableGrid};
  QSignalSpy changes{&editor, &TableEditor::byteBoxChanged};

  Rig() {
    window.resize(700, 200);
    grid->setGeometry(0, 0, 700, 60);
    ascii->setGeometry(0, 70, 60, 25);
    texte->setGeometry(80, 70, 300, 120);
    tableGrid.fillHeaderRow();
    // Distinct entries everywhere: names, decimal forms and the bytes themselves.
    tableGrid.apply(Presets::command1());
    window.show();
  }

  // '\b' is Backspace and '\r' is Return; every other character is typed as itself.
  static void type(QWidget *w, const QString &keys) {
    for (QChar ch : keys) {
      if (ch == QLatin1Char('\b'))
        QTest::keyClick(w, Qt::Key_Backspace);
      else if (ch == QLatin1Char('\r'))
        QTest::keyClick(w, Qt::Key_Return);
      else
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
    }
  }

  void clickColumn(int row, int column) {
    QTableWidgetItem *item = grid->item(row, column);
    grid->scrollToItem(item);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
  }

  QString shown(int byte) const { return CodePage::toText(table.entry(byte)); }
  QString lastChange() const {
    return changes.isEmpty() ? QStringLiteral("<none>") : changes.last().at(0).toString();
  }
};

// The byte box after a change: what it holds, what is selected, what the text box shows.
void expectSelection(const Rig &rig, const QString &box, int byte) {
  EXPECT_EQ(rig.ascii->text(), box);
  EXPECT_EQ(rig.editor.selectedByte(), byte);
  EXPECT_EQ(rig.lastChange(), box) << "the converter follows the byte box";
  if (byte >= 0) {
    EXPECT_EQ(rig.grid->currentColumn(), byte);
    EXPECT_EQ(rig.grid->currentRow(), TableGrid::TextRow);
    EXPECT_EQ(rig.texte->toPlainText(), rig.shown(byte));
  } else {
    EXPECT_TRUE(rig.texte->toPlainText().isEmpty());
  }
}

} // namespace

TEST(TableEditorByteBox, TypedKeys) {
  struct Case {
    const char *name;
    QString keys;
    QString box;
    int byte;
  };
  const std::vector<Case> cases = {
      {"digits select", "13", "13", 13},
      {"above 255 becomes 255", "300", "255", 255},
      {"letters, minus, space, dot, Return refused", "6a-5 .\r", "65", 65},
      {"leading zeros keep the text", "007", "007", 7},
      {"Backspace to empty drops the selection", "65\b\b", "", -1},
      {"Backspace shortens", "123\b", "12", 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Rig::type(rig.ascii, c.keys);
    expectSelection(rig, c.box, c.byte);
  }
}

TEST(TableEditorByteBox, TextsPutInOtherwise) {
  struct Case {
    QString put;
    QString box; // after the rule
    int byte;
  };
  const std::vector<Case> cases = {
      {"0", "0", 0},
      {"65.5", "65.5", 66}, // halves go to the even neighbour
      {"66.5", "66.5", 66},
      {"2.5", "2.5", 2},
      {"254.7", "254.7", 255},
      {" 7 ", " 7 ", 7},
      {"1e2", "1e2", 100},
      {"&H41", "&H41", 65},
      {"255.4", "255", 255}, // the leading number is
                             // above 255
      {"300abc", "255", 255},
      {"1e9", "255", 255},
      {"-3", "", -1},
      {"abc", "", -1},
      {"6 5", "", -1},
      {"12x", "", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.put.toStdString());
    Rig rig;
    rig.ascii->setText("20"); // an earlier selection must not survive a bad text
    rig.ascii->setText(c.put);
    expectSelection(rig, c.box, c.byte);
  }
}

TEST(TableEditorTextBox, RefusedAndInertWithoutSelection) {
  Rig rig;
  const auto before = rig.table.entries();
  Rig::type(rig.ascii, "65\b\b");
  Rig::type(rig.texte, "xyz\r");
  QTest::keyClick(rig.texte, Qt::Key_Delete);
  EXPECT_TRUE(rig.texte->toPlainText().isEmpty());
  // A change made by the program writes nothing either, entry 0 included.
  rig.texte->setPlainText("zzz");
  rig.texte->clear();
  EXPECT_EQ(rig.table.entries(), before);
  EXPECT_EQ(rig.tableGrid.cellText(0), before[0]);
}

TEST(TableEditorTextBox, DropSelectionWritesNoEntry) {
  Rig rig;
  const auto before = rig.table.entries();
  for (const QString &start : {QStringLiteral("0"), QStringLiteral("13"), QString()}) {
    SCOPED_TRACE(start.toStdString());
    rig.ascii->setText(start);
    rig.editor.dropSelection();
    EXPECT_TRUE(rig.ascii->text().isEmpty());
    EXPECT_TRUE(rig.texte->toPlainText().isEmpty());
    EXPECT_EQ(rig.editor.selectedByte(), -1);
    EXPECT_EQ(rig.table.entries(), before);
  }
}

TEST(TableEditorTextBox, TypingWritesTheWholeTextAtEveryKey) {
  Rig rig;
  Rig::type(rig.ascii, "13");
  ASSERT_EQ(rig.texte->toPlainText(), "[CR]");
  rig.texte->selectAll();
  struct Step {
    QString keys;
    QByteArray entry;
  };
  const std::vector<Step> steps = {
      {"A", "A"},
      {"\r", "A\r\n"}, // a typed line break is CR LF in the entry
      {"B", "A\r\nB"},
      {QString(QChar(0x20AC)), "A\r\nB\x80"}, // the euro sign is byte 128 in the code page
      {"\b", "A\r\nB"},
  };
  for (const Step &s : steps) {
    if (s.keys == QString(QChar(0x20AC)))
      QTest::sendKeyEvent(QTest::Click, rig.texte, Qt::Key_unknown, s.keys, Qt::NoModifier);
    else
      Rig::type(rig.texte, s.keys);
    EXPECT_EQ(rig.table.entry(13), s.entry);
    EXPECT_EQ(rig.tableGrid.cellText(13), s.entry);
    EXPECT_EQ(rig.grid->currentColumn(), 13);
  }
  rig.texte->selectAll();
  QTest::keyClick(rig.texte, Qt::Key_Backspace);
  EXPECT_TRUE(rig.table.entry(13).isEmpty()) << "an empty entry shows the byte itself";
  EXPECT_TRUE(rig.tableGrid.cellText(13).isEmpty());
  EXPECT_EQ(rig.table.entry(12), "[FF]") << "no other entry changes";
}

TEST(TableEditorTextBox, ShowingAnEntryLeavesItsBytesAlone) {
  // The text box shows every line break alike; only an edit may rewrite the entry.
  const std::vector<QByteArray> entries = {"a\nb", "a\rb", "a\r\nb", "x\xA0y", "\n", "\x1a"};
  for (const QByteArray &entry : entries) {
    SCOPED_TRACE(entry.toHex().toStdString());
    Rig rig;
    rig.tableGrid.write(40, entry);
    rig.ascii->setText("40");
    EXPECT_EQ(rig.table.entry(40), entry);
    rig.clickColumn(TableGrid::TextRow, 40);
    EXPECT_EQ(rig.table.entry(40), entry);
    EXPECT_EQ(rig.tableGrid.cellText(40), entry);
  }
}

TEST(TableEditorGrid, ClickSelectsTheColumn) {
  struct Case {
    int row;
    int column;
  };
  for (const Case c : {Case{TableGrid::TextRow, 65}, Case{TableGrid::HeaderRow, 200},
                       Case{TableGrid::TextRow, 0}, Case{TableGrid::TextRow, 255}}) {
    SCOPED_TRACE(c.column);
    Rig rig;
    Rig::type(rig.ascii, "7");
    rig.clickColumn(c.row, c.column);
    expectSelection(rig, QString::number(c.column), c.column);
  }
}

TEST(TableEditorGrid, ClickOnTheSelectedColumnShowsItsEntryAgain) {
  Rig rig;
  rig.clickColumn(TableGrid::TextRow, 65);
  rig.texte->selectAll();
  Rig::type(rig.texte, "Q");
  rig.clickColumn(TableGrid::TextRow, 65);
  expectSelection(rig, "65", 65);
  EXPECT_EQ(rig.texte->toPlainText(), "Q");
}

TEST(TableEditorTextBox, TypingKeepsLoneLineEnds) {
  // The box shows CR LF, CR and LF alike; a key typed elsewhere must not turn
  // a lone one into CR LF, and a typed Return is CR LF.
  struct Case {
    const char *name;
    QByteArray entry;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> moves;
    QString typed;
    QByteArray result;
  };
  const auto ctrl = Qt::ControlModifier;
  const std::vector<Case> cases = {
      {"lone CR, letter at the end", "a\rb", {{Qt::Key_End, ctrl}}, "x", "a\rbx"},
      {"lone LF, letter at the end", "a\nb", {{Qt::Key_End, ctrl}}, "x", "a\nbx"},
      {"CR alone, letter after it", "\r", {{Qt::Key_End, ctrl}}, "x", "\rx"},
      {"LF alone, letter before it", "\n", {{Qt::Key_Home, ctrl}}, "x", "x\n"},
      {"Return beside mixed ends", "a\r\nb\nc", {{Qt::Key_End, ctrl}}, "\r", "a\r\nb\nc\r\n"},
      {"Return between lone ends",
       "a\rb\nc",
       {{Qt::Key_Home, ctrl}, {Qt::Key_Down, {}}},
       "\r",
       "a\r\r\nb\nc"},
      {"Backspace after a lone CR", "a\rb", {{Qt::Key_End, ctrl}}, "\b", "a\r"},
      {"first break deleted, second kept",
       "a\rb\nc",
       {{Qt::Key_Home, ctrl}, {Qt::Key_End, {}}, {Qt::Key_Delete, {}}},
       "",
       "ab\nc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.tableGrid.write(40, c.entry);
    UserInput::typeOver(rig.ascii, "40");
    UserInput::click(rig.texte);
    ASSERT_EQ(UserInput::keyTarget(), rig.texte);
    for (const auto &[key, modifiers] : c.moves)
      UserInput::press(key, modifiers);
    for (QChar ch : c.typed) {
      if (ch == QLatin1Char('\r'))
        UserInput::press(Qt::Key_Return);
      else if (ch == QLatin1Char('\b'))
        UserInput::press(Qt::Key_Backspace);
      else
        UserInput::type(QString(ch));
    }
    EXPECT_EQ(rig.table.entry(40), c.result);
    EXPECT_EQ(rig.tableGrid.cellText(40), c.result);
  }
}

TEST(TableEditorGrid, WritesNeitherScrollNorMarkACell) {
  Rig rig;
  // The rig filled the header row and wrote all 256 entries.
  EXPECT_EQ(rig.grid->currentItem(), nullptr);
  EXPECT_TRUE(rig.grid->selectedItems().isEmpty());
  EXPECT_EQ(rig.grid->horizontalScrollBar()->value(), 0);
  rig.tableGrid.apply(Presets::hex());
  rig.tableGrid.write(255, "last");
  EXPECT_EQ(rig.grid->currentItem(), nullptr);
  EXPECT_EQ(rig.grid->horizontalScrollBar()->value(), 0);

  // A selected byte marks its cell; writing elsewhere leaves the mark where it is.
  UserInput::typeOver(rig.ascii, "65");
  EXPECT_EQ(rig.grid->currentColumn(), 65);
  const int scrolled = rig.grid->horizontalScrollBar()->value();
  rig.tableGrid.write(250, "far");
  EXPECT_EQ(rig.grid->currentColumn(), 65);
  EXPECT_EQ(rig.grid->horizontalScrollBar()->value(), scrolled);
  // Dropping the selection takes the mark away.
  rig.editor.dropSelection();
  EXPECT_EQ(rig.grid->currentItem(), nullptr);
  EXPECT_TRUE(rig.grid->selectedItems().isEmpty());
}

// A long entry is shown in part and cannot be typed into, yet every byte of
// it stays in the table; selecting everything and deleting empties it.
TEST(TableEditorLongEntries, ShownInPartAndEmptiedWhole) {
  const qsizetype editable = TableEditor::EditableBytes;
  struct Case {
    qsizetype bytes;
    bool part;
  };
  for (const Case c :
       {Case{editable, false}, Case{editable + 1, true}, Case{DisplayTable::MaxEntryBytes, true}}) {
    SCOPED_TRACE(c.bytes);
    Rig rig;
    const QByteArray entry(c.bytes, 'q');
    rig.tableGrid.write(40, entry);
    rig.clickColumn(TableGrid::TextRow, 40);
    EXPECT_EQ(rig.editor.showsPart(), c.part);
    EXPECT_EQ(rig.texte->isReadOnly(), c.part);
    EXPECT_EQ(rig.texte->toPlainText().size() < c.bytes, c.part);
    EXPECT_LE(rig.texte->toPlainText().size(),
              c.part ? TableEditor::ShownBytesOfLong + 200 : TableEditor::EditableBytes);
    EXPECT_EQ(rig.table.entry(40), entry) << "showing changed the entry";
    QTest::mouseClick(rig.texte->viewport(), Qt::LeftButton);
    QTest::keyClick(rig.texte, Qt::Key_End, Qt::ControlModifier);
    Rig::type(rig.texte, "z");
    EXPECT_EQ(rig.table.entry(40), c.part ? entry : entry + "z");
    QTest::keyClick(rig.texte, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rig.texte, Qt::Key_Delete);
    EXPECT_TRUE(rig.table.entry(40).isEmpty());
    EXPECT_TRUE(rig.texte->toPlainText().isEmpty());
    EXPECT_FALSE(rig.texte->isReadOnly());
    Rig::type(rig.texte, "ok");
    EXPECT_EQ(rig.table.entry(40), "ok");
  }
}

// A paste takes the whole text up to the longest entry a table holds, and is
// refused beyond it, with the entry as it was.
TEST(TableEditorLongEntries, PastesUpToTheBound) {
  const qsizetype max = DisplayTable::MaxEntryBytes;
  struct Case {
    const char *what;
    qsizetype pasted;
    bool taken;
  };
  const Case cases[] = {
      {"past what the box edits", TableEditor::EditableBytes + 10, true},
      {"the longest entry", max - 2, true},
      {"one byte beyond", max - 1, false},
      {"2.2 MB", 2'200'000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.clickColumn(TableGrid::TextRow, 40);
    QTest::mouseClick(rig.texte->viewport(), Qt::LeftButton);
    QTest::keyClick(rig.texte, Qt::Key_A, Qt::ControlModifier);
    Rig::type(rig.texte, "ab");
    QTest::keyClick(rig.texte, Qt::Key_Left);
    QApplication::clipboard()->setText(QString(c.pasted, QLatin1Char('p')));
    QTest::keyClick(rig.texte, Qt::Key_V, Qt::ControlModifier);
    const QByteArray expected = c.taken ? "a" + QByteArray(c.pasted, 'p') + "b" : "ab";
    EXPECT_EQ(rig.table.entry(40), expected);
    EXPECT_EQ(rig.tableGrid.cellText(40), expected);
    EXPECT_EQ(rig.editor.refusal().isEmpty(), c.taken);
    if (!c.taken) {
      EXPECT_TRUE(rig.editor.refusal().contains(QString::number(max)));
      EXPECT_EQ(rig.texte->toPlainText(), "ab");
    } else {
      EXPECT_TRUE(rig.editor.showsPart());
    }
    EXPECT_LE(rig.texte->toPlainText().size(), TableEditor::ShownBytesOfLong + 200);
  }
}

// The grid shows the start of a long entry and its length; its cell still
// holds every byte.
TEST(TableEditorLongEntries, GridCellShowsTheStartAndTheLength) {
  Rig rig;
  QByteArray entry(DisplayTable::MaxEntryBytes, 'w');
  entry.prepend("start");
  rig.tableGrid.write(7, entry);
  const QString shown = rig.grid->item(TableGrid::TextRow, 7)->text();
  EXPECT_TRUE(shown.startsWith("startwww"));
  EXPECT_TRUE(shown.contains(QString::number(entry.size())));
  EXPECT_LE(shown.size(), TableGrid::CellShownBytes + 40);
  EXPECT_EQ(rig.tableGrid.cellText(7), entry);
  rig.tableGrid.write(7, "short");
  EXPECT_EQ(rig.grid->item(TableGrid::TextRow, 7)->text(), "short");
}
