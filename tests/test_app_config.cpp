// Configurations and the table editor on the real pair of windows: files in
// a temporary configuration directory, a pseudo-terminal as the device.
#include "appfixture.h"
#include "codepage.h"
#include "configcontrol.h"
#include "configfile.h"
#include "deviceside.h"
#include "f_ascii_val.h"
#include "portbox.h"
#include "presets.h"
#include "ptypair.h"
#include "relayengine.h"
#include "session.h"
#include "settingstext.h"
#include "tableeditor.h"
#include "tablegrid.h"
#include "trafficcontrols.h"
#include "trafficview.h"
#include "ttyspeed.h"
#include "userinput.h"
#include "virtualport.h"
#include "windowpart.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// No device was named: the COM2 of the start is left out of what is saved.
const QByteArray kStartFields = "9600\r\nNone\r\n8\r\n1\r\n\r\nCOM1\r\n";

// Fixture helpers that reach the widgets by object name and read the saved files back from the
// temporary configuration directory; each test calls start() first, or writes files first and then
// calls start() so that startup finds them.
class ConfigTest : public AppFixture {
protected:
  ConfigControl *configs() const { return top->configs(); }
  // Sets the name box's text directly, so the key rules that typing obeys do not apply;
  // NameBoxKeyRules relies on this to start from an eleven-letter name. Nothing is saved or loaded
  // by this call alone.
  void setName(const QString &name) { part<QComboBox>(top.get(), "NOM_CFG")->setEditText(name); }
  // The name typed, then the save button: the table on screen goes under it.
  void saveAs(const QString &name) {
    setName(name);
    part<QPushButton>(top.get(), "SAVE_NOM")->click();
  }
  // Items are read in list order, so comparisons against a QStringList also check the order of the
  // names.
  QStringList names() const {
    QStringList items;
    for (int i = 0; i < part<QComboBox>(top.get(), "NOM_CFG")->count(); ++i)
      items << part<QComboBox>(top.get(), "NOM_CFG")->itemText(i);
    return items;
  }
  // The six settings in the order the file stores them after the 256 entries, which is the order
  // kStartFields and the saved lists in these tests use: speed, parity, data bits, stop bits,
  // device, virtual port.
  QStringList fields() const {
    return {part<QComboBox>(m, "AFF_BAUDS")->currentText(),
            part<QComboBox>(m, "AFF_PARITY")->currentText(),
            part<QComboBox>(m, "AFF_BIT_LENG")->currentText(),
            part<QComboBox>(m, "AFF_STOP_BIT")->currentText(),
            part<PortBox>(m, "INP_COMM")->currentText(),
            part<PortBox>(m, "LST_VSP_NO")->currentText()};
  }
  // An unreadable or absent file yields a marker rather than an empty array, so it never compares
  // equal to a cleared table's output or to an expected empty file.
  QByteArray fileBytes(const QString &name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Splits on LF, drops the empty piece after the final terminator, then removes one CR per line;
  // "a\r\nb\r\n" gives "a\r", "b\r" and "" and then "a" and "b". A line holding only a NUL byte is
  // kept as it is.
  QList<QByteArray> fileLines(const QString &name) const {
    QList<QByteArray> lines = fileBytes(name).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
      lines.removeLast();
    for (QByteArray &line : lines)
      line.chop(line.endsWith('\r') ? 1 : 0);
    return lines;
  }
  TableEntries entries() const { return top->table().entries(); }
  // Checks all 256 columns. ASSERT_EQ inside a void helper returns only from the helper, so the
  // calling test goes on after a mismatch.
  void expectGridMatchesTable() const {
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(top->grid()->cellText(b), top->table().entry(b)) << "column " << b;
  }
  // A click into the box, its text erased, then the characters typed.
  static void type(QWidget *w, const QString &chars) { UserInput::typeOver(w, chars); }
  // The cell is scrolled into view first, because visualItemRect of a column outside the viewport
  // gives a point the click would not land on.
  void clickColumn(int column) {
    QTableWidget *grid = part<QTableWidget>(top.get(), "TABLEAU");
    QTableWidgetItem *item = grid->item(TableGrid::TextRow, column);
    grid->scrollToItem(item);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
  }
};

} // namespace

TEST_F(ConfigTest, SaveThenLoadGivesBackEveryEntry) {
  start();
  // One entry that holds every byte from 128 to 255, so that no high byte is changed on the way
  // through the file.
  QByteArray high;
  for (int b = 128; b <= 255; ++b)
    high += char(b);
  // The written texts cover CR and LF inside entries, a lone LF, 0x1a, NUL bytes, an empty entry
  // and text already in the //n// form; together they cover the values that AsciiPresetFileEscapes
  // shows being written in escaped form.
  const std::vector<std::pair<int, QByteArray>> written = {
      {1, "A\r\nB"}, {2, "\n"},     {3, "x\x1ay"},         {4, QByteArray("\0z\0", 3)},
      {5, high},     {6, "\r"},     {7, "a\n\nb\r\n\x1a"}, {8, ""},
      {10, "//x//"}, {255, "last"},
  };
  for (const auto &[byte, text] : written)
    top->grid()->write(byte, text);
  // Byte 254 too, in entry 5 and, under ASCII2, as entry 254 itself.
  const TableEntries expected = entries();
  ASSERT_EQ(expected[254], "\xfe");
  part<QComboBox>(m, "AFF_PARITY")->setEditText("Even");
  saveAs("Round");
  ASSERT_TRUE(QFile::exists(path("Round.CFG")));
  // Hex table and parity None are put on screen before the load, so a load that changed nothing
  // would fail both the entry loop and the parity check.
  part<QPushButton>(top.get(), "MODE_HEX")->click();
  part<QComboBox>(m, "AFF_PARITY")->setEditText("None");
  top->LOAD_CONFIG();
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(top->table().entry(b), expected[size_t(b)]) << "entry " << b;
  expectGridMatchesTable();
  EXPECT_EQ(part<QComboBox>(m, "AFF_PARITY")->currentText(), "Even");
}

TEST_F(ConfigTest, AsciiPresetFileEscapes) {
  start();
  part<QPushButton>(top.get(), "MODE_ASCII")->click();
  saveAs("Plain");
  const QList<QByteArray> lines = fileLines("Plain.CFG");
  // 256 entry lines followed by the six setting lines.
  ASSERT_EQ(lines.size(), 262);
  EXPECT_EQ(lines[0], QByteArray(1, '\0'));
  EXPECT_EQ(lines[10], "//10//");
  // Entry 13, a lone CR, is stored as the single byte 0xfe, while entry 254, which is itself 0xfe,
  // is stored as //254//; the load below maps each one back to its own byte.
  EXPECT_EQ(lines[13], "\xfe");
  EXPECT_EQ(lines[26], "//26//");
  EXPECT_EQ(lines[65], "A");
  EXPECT_EQ(lines[254], "//254//");
  top->LOAD_CONFIG();
  EXPECT_EQ(top->table().entry(13), "\r");
  EXPECT_EQ(top->table().entry(254), "\xfe");
  EXPECT_EQ(top->table().entry(10), "\n");
  EXPECT_EQ(top->table().entry(0), QByteArray(1, '\0'));
}

TEST_F(ConfigTest, ClearedTableWritesEmptyLines) {
  start();
  part<QPushButton>(top.get(), "MODE_CLEAR")->click();
  // No name has been typed, so the save goes to Default.CFG.
  ASSERT_TRUE(configs()->SAVE_CONFIG());
  // A cleared table gives 256 empty CRLF lines, and then the six setting lines of a fresh start.
  EXPECT_EQ(fileBytes("Default.CFG"), QByteArray("\r\n").repeated(256) + kStartFields);
}

TEST_F(ConfigTest, DefaultAtStartOpensTheConfiguredPorts) {
  TestTty device = TestTty::createPair();
  ASSERT_TRUE(device.isValid());
  // A pseudo-terminal refuses parity and 7 data bits, so the device keeps 8,N.
  const QStringList saved = {"19200", "None", "8", "2", device.slavePath(), "COM5"};
  // The file is written before start(), so the window must take both the table and the ports from
  // Default.CFG during startup.
  ASSERT_TRUE(ConfigFile::save(path("Default.CFG"), Presets::hex(), saved));
  start();
  EXPECT_EQ(fields(), saved);
  EXPECT_EQ(entries(), Presets::hex());
  expectGridMatchesTable();
  EXPECT_EQ(top->grid()->headerText(200), "200");
  // The lambda's values are turned into strings so that one comparison shows every difference at
  // once: the device's open state, path and settings, then the virtual port's open state and its
  // link in the configuration directory.
  const QStringList opened = inEngine([](RelayEngine *e) {
    return QStringList{QString::number(e->deviceSide()->isOpen()), e->deviceSide()->deviceInUse(),
                       settingsText(e->deviceSide()->settings()),
                       QString::number(e->virtualPort()->isOpen()), e->virtualPort()->linkPath()};
  });
  EXPECT_EQ(opened, (QStringList{"1", device.slavePath(), "19200,N,8,2", "1",
                                 top->configDirectory() + "COM5"}));
  EXPECT_EQ(names(), QStringList{"Default"});
  // No byte is selected after startup, so the byte box is still empty.
  EXPECT_TRUE(part<QLineEdit>(top.get(), "ASCII")->text().isEmpty());

  // The kernel shows a pseudo-terminal's speed and stop bits, not its parity.
  const int fd = ::open(QFile::encodeName(device.slavePath()).constData(),
                        O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios tio{};
  EXPECT_EQ(::tcgetattr(fd, &tio), 0);
  EXPECT_EQ(TtySpeed::read(fd), 19200);
  // CSTOPB set means two stop bits, as saved.
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  ::close(fd);
}

TEST_F(ConfigTest, FailedSaveLeavesTheOldFile) {
  start();
  saveAs("Keep");
  ASSERT_TRUE(QFile::exists(path("Keep.CFG")));
  const QByteArray before = fileBytes("Keep.CFG");
  part<QPushButton>(top.get(), "MODE_HEX")->click();
  part<QComboBox>(m, "AFF_STOP_BIT")->setEditText("2");
  const QStringList fieldsBefore = fields();
  // The write fails after none, some, or more of the file's bytes; the old file must survive each
  // of these.
  for (qint64 failAfter : {0, 100, 1500}) {
    SCOPED_TRACE(failAfter);
    ConfigFile::setFailAfterBytesForTest(failAfter);
    EXPECT_FALSE(configs()->SAVE_CONFIG());
    // -1 turns the injected failure off again before the checks and the next pass.
    ConfigFile::setFailAfterBytesForTest(-1);
    EXPECT_EQ(fileBytes("Keep.CFG"), before);
    EXPECT_EQ(entries(), Presets::hex());
    EXPECT_EQ(fields(), fieldsBefore);
  }
  // Hidden files are listed too, so a partly written or temporary file whose name starts with Keep
  // would show up here.
  EXPECT_EQ(QDir(dir.path()).entryList({"Keep*"}, QDir::Files | QDir::Hidden),
            QStringList{"Keep.CFG"});
}

TEST_F(ConfigTest, NameBoxKeyRules) {
  start();
  struct Case {
    const char *name;
    QString start;
    QString keys;
    QString result;
  };
  // Each case starts from the given text, moves to its end and types the keys, so the rules are
  // seen on appended text: spaces and dots are dropped, at most eight characters are kept, and a
  // longer name is cut to eight when the next key arrives.
  const std::vector<Case> cases = {
      {"space and dot dropped", "", "ab c.d", "abcd"},
      {"ten letters keep eight", "", "abcdefghij", "abcdefgh"},
      {"a longer name is cut at the next key", "ABCDEFGHIJK", "x", "ABCDEFGH"},
      {"short names grow", "Def", "ault", "Default"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setName(c.start);
    UserInput::click(part<QComboBox>(top.get(), "NOM_CFG"));
    ASSERT_EQ(UserInput::keyTarget(), part<QComboBox>(top.get(), "NOM_CFG"));
    UserInput::press(Qt::Key_End);
    UserInput::type(c.keys);
    EXPECT_EQ(part<QComboBox>(top.get(), "NOM_CFG")->currentText(), c.result);
  }
  // Only the save button writes a file; typing alone does not.
  EXPECT_FALSE(QFile::exists(path("abcd.CFG"))) << "typing a name saves nothing";
}

TEST_F(ConfigTest, DefaultButtonWithoutFileGivesAscii2) {
  start();
  setName("Other");
  part<QPushButton>(top.get(), "MODE_HEX")->click();
  part<QComboBox>(m, "AFF_PARITY")->setEditText("Odd");
  // The speed goes through setBoxText while the other boxes take setEditText.
  m->setBoxText(part<QComboBox>(m, "AFF_BAUDS"), "4800");
  const QStringList before = fields();
  // With no Default.CFG present, the button names the configuration Default and loads ASCII2, but
  // it leaves the settings as they were and writes no file.
  part<QPushButton>(top.get(), "MODE_DEFAULT")->click();
  EXPECT_EQ(part<QComboBox>(top.get(), "NOM_CFG")->currentText(), "Default");
  EXPECT_EQ(entries(), Presets::ascii2());
  expectGridMatchesTable();
  EXPECT_EQ(fields(), before);
  EXPECT_FALSE(QFile::exists(path("Default.CFG")));
}

TEST_F(ConfigTest, NamesWithSlashSaveAndLoadNothing) {
  start();
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  // The nested file holds the bin table, so a load that reached it would be seen in the entries.
  ASSERT_TRUE(ConfigFile::save(path("sub/inner.CFG"), Presets::bin(), {}));
  const QByteArray inner = fileBytes("sub/inner.CFG");
  part<QPushButton>(top.get(), "MODE_HEX")->click();
  for (const QString &name :
       {QStringLiteral("sub/inner"), QStringLiteral("../escape"), QStringLiteral("/tmp/x")}) {
    SCOPED_TRACE(name.toStdString());
    saveAs(name);
    // A name containing a slash is refused, and the session keeps "Default".
    EXPECT_EQ(top->session()->configName(), "Default") << "a name that cannot be used is none";
    top->LOAD_CONFIG();
    // Hex was put on screen before, so neither a load of the nested file (bin) nor a fall-back to
    // ASCII2 goes unnoticed.
    EXPECT_EQ(entries(), Presets::hex()) << "neither the file nor the ASCII2 table";
  }
  EXPECT_EQ(fileBytes("sub/inner.CFG"), inner);
  EXPECT_FALSE(QFile::exists(dir.path() + "/../escape.CFG"));
}

TEST_F(ConfigTest, NameListLeavesOutTheExtension) {
  // Only names ending in uppercase .CFG with a non-empty stem make it into the list; ".CFG",
  // "notes.txt" and "lower.cfg" are left out.
  for (const char *file : {"Alpha.CFG", "Beta.CFG", ".CFG", "notes.txt", "lower.cfg"}) {
    QFile f(path(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  start();
  EXPECT_EQ(names(), (QStringList{"Alpha", "Beta"}));
  EXPECT_EQ(part<QComboBox>(top.get(), "NOM_CFG")->currentText(), "Default");
  setName("typed");
  // Refreshing the list keeps the text typed in the name box.
  top->INI_NOM();
  EXPECT_EQ(names(), (QStringList{"Alpha", "Beta"}));
  EXPECT_EQ(part<QComboBox>(top.get(), "NOM_CFG")->currentText(), "typed");
}

TEST_F(ConfigTest, OnlyTheSaveButtonRefreshesTheList) {
  start();
  setName("Fresh");
  UserInput::click(part<PortBox>(m, "INP_COMM"));
  UserInput::press(Qt::Key_Tab);
  // Leaving the device box saves the configuration on screen, not the typed one.
  EXPECT_TRUE(QFile::exists(path("Default.CFG")));
  EXPECT_FALSE(QFile::exists(path("Fresh.CFG")));
  // Default.CFG now exists, yet the list still lacks it, because only the save button refreshes
  // the list.
  EXPECT_FALSE(names().contains("Default"));
  part<QPushButton>(top.get(), "SAVE_NOM")->click();
  EXPECT_TRUE(names().contains("Fresh"));
  EXPECT_EQ(part<QComboBox>(top.get(), "NOM_CFG")->currentText(), "Fresh");
}

TEST_F(ConfigTest, PickingANameLoadsIt) {
  start();
  const std::vector<std::pair<QString, std::function<TableEntries()>>> saved = {
      {"Alpha", Presets::hex}, {"Beta", Presets::bin}};
  // Each preset is applied straight to the grid and then saved under its own name, so the two
  // files hold different tables.
  for (const auto &[name, preset] : saved) {
    top->grid()->apply(preset());
    setName(name);
    part<QPushButton>(top.get(), "SAVE_NOM")->click();
  }
  ASSERT_EQ(names(), (QStringList{"Alpha", "Beta"}));
  // Picking row 0 again after row 1 checks that a second pick loads the file again.
  for (int row : {0, 1, 0}) {
    // The table is cleared before each pick, so a pick that loaded nothing would leave cleared
    // entries and fail.
    part<QPushButton>(top.get(), "MODE_CLEAR")->click();
    QComboBox *box = part<QComboBox>(top.get(), "NOM_CFG");
    box->showPopup();
    QAbstractItemView *view = box->view();
    // The popup must be visible before visualRect gives a usable position to click.
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    const QRect item = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(box->currentText(), saved[size_t(row)].first);
    EXPECT_EQ(entries(), saved[size_t(row)].second());
  }
}

// Typing the name of a saved configuration loads nothing, however the typing
// ends: the save that follows writes the table on screen, not the file's.
TEST_F(ConfigTest, RetypingASavedNameKeepsTheTableOnScreen) {
  struct Case {
    const char *how;
    std::function<void()> finishTyping;
  };
  const std::vector<Case> cases = {
      {"straight to the button", [] {}},
      {"Tab", [] { UserInput::press(Qt::Key_Tab); }},
      {"Return", [] { UserInput::press(Qt::Key_Return); }},
      {"Return twice",
       [] {
         UserInput::press(Qt::Key_Return);
         UserInput::press(Qt::Key_Return);
       }},
  };
  start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    // Each pass first saves the bin table as KEEP, so that loading the file by mistake would bring
    // back bin instead of the hex table on screen.
    part<QPushButton>(top.get(), "MODE_BIN")->click();
    setName("KEEP");
    part<QPushButton>(top.get(), "SAVE_NOM")->click();
    ASSERT_TRUE(names().contains("KEEP"));
    part<QPushButton>(top.get(), "MODE_HEX")->click();
    UserInput::typeOver(part<QComboBox>(top.get(), "NOM_CFG"), "KEEP");
    c.finishTyping();
    EXPECT_EQ(entries(), Presets::hex()) << "typing the name loaded the file";
    UserInput::click(part<QPushButton>(top.get(), "SAVE_NOM"));
    EXPECT_EQ(entries(), Presets::hex());
    const std::optional<ConfigData> saved = ConfigFile::load(path("KEEP.CFG"));
    ASSERT_TRUE(saved);
    // Reading the file straight from disk shows what the save wrote, apart from what the window
    // shows.
    EXPECT_EQ(saved->entries, Presets::hex()) << "the save wrote the old table back";
  }
}

TEST_F(ConfigTest, ShortFilesLoadWhatTheyHold) {
  struct Case {
    const char *name;
    QByteArray content;
    int entriesRead;
    QStringList fields; // the fields afterwards
  };
  // 256 entry lines, so that the "two fields" case reaches the settings part of the file.
  const QByteArray entryLines = QByteArray("e\r\n").repeated(256);
  // Entries the file lacks keep what was on screen, and settings it lacks keep their values: three
  // lines fill entries 0 to 2 only, and "4800" with "Odd" change just speed and parity.
  const std::vector<Case> cases = {
      {"three entries", "A\r\nB\r\nC", 3, {"9600", "None", "8", "1", "COM2", "COM1"}},
      {"two fields",
       entryLines + "4800\r\nOdd\r\n",
       256,
       {"4800", "Odd", "8", "1", "COM2", "COM1"}},
      {"empty file", "", 0, {"9600", "None", "8", "1", "COM2", "COM1"}},
  };
  start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The table, speed and parity are reset on each pass, so values left by an earlier case cannot
    // pass for loaded ones.
    part<QPushButton>(top.get(), "MODE_HEX")->click();
    m->setBoxText(part<QComboBox>(m, "AFF_BAUDS"), "9600");
    part<QComboBox>(m, "AFF_PARITY")->setEditText("None");
    QFile file(path("Short.CFG"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.content);
    file.close();
    setName("Short");
    top->LOAD_CONFIG();
    // Expected entries come from ConfigFile::parse of the same bytes, so the window's load must
    // agree with the parser for the entries that were read.
    const ConfigData data = ConfigFile::parse(c.content);
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(top->table().entry(b),
                b < c.entriesRead ? data.entries[size_t(b)] : Presets::hex()[size_t(b)]);
    EXPECT_EQ(fields(), c.fields);
  }
}

TEST_F(ConfigTest, GridClickFeedsTheConverter) {
  start();
  clickColumn(65);
  // The clicked column selects byte 65: the byte box shows it, the text box shows entry 65 ("A"),
  // and the converter shows it as character, decimal and hex 41.
  EXPECT_EQ(part<QLineEdit>(top.get(), "ASCII")->text(), "65");
  EXPECT_EQ(part<QPlainTextEdit>(top.get(), "TEXTE")->toPlainText(), "A");
  EXPECT_EQ(top->converter()->box(1)->text(), "65");
  EXPECT_EQ(top->converter()->box(0)->text(), "A");
  EXPECT_EQ(top->converter()->box(2)->text(), "41");
  // And back: the converter's decimal box selects through the byte box, capped at 255.
  UserInput::click(part<QPushButton>(top.get(), "B_SEARCH_ASCII"));
  QLineEdit *decimal = top->converter()->box(1);
  ASSERT_TRUE(waitFor([&] { return decimal->isVisible(); }));
  // 300 is beyond a byte, so the selection is held at 255 and the decimal box is rewritten to
  // match.
  type(decimal, "300");
  EXPECT_EQ(part<QLineEdit>(top.get(), "ASCII")->text(), "255");
  EXPECT_EQ(top->editor()->selectedByte(), 255);
  EXPECT_EQ(part<QPlainTextEdit>(top.get(), "TEXTE")->toPlainText(),
            CodePage::toText(top->table().entry(255)));
  EXPECT_EQ(decimal->text(), "255");
}

TEST_F(ConfigTest, EditedEntryShowsInTheTraffic) {
  start();
  // Selecting byte 13 shows its ASCII2 entry, "[13]", in the text box.
  type(part<QLineEdit>(top.get(), "ASCII"), "13");
  ASSERT_EQ(part<QPlainTextEdit>(top.get(), "TEXTE")->toPlainText(), "[13]");
  // Typing into the text box replaces entry 13 and the grid cell with it.
  type(part<QPlainTextEdit>(top.get(), "TEXTE"), "<EOL>");
  EXPECT_EQ(top->table().entry(13), "<EOL>");
  EXPECT_EQ(top->grid()->cellText(13), "<EOL>");
  // Every CR in the traffic is shown as the edited entry: "a\rb\r" turns into "a<EOL>b<EOL>".
  top->SHOW_NO(0, "a\rb\r");
  EXPECT_EQ(part<TrafficView>(m, "ECRALL")->plainText(), "a<EOL>b<EOL>");
  // Deleting the whole text empties the entry: the byte shows as itself again.
  UserInput::click(part<QPlainTextEdit>(top.get(), "TEXTE"));
  UserInput::eraseAll();
  EXPECT_TRUE(top->table().entry(13).isEmpty());
  QSignalSpy shownText(top->pipeline(), &TrafficPipeline::displayed);
  top->SHOW_NO(0, "\r");
  ASSERT_EQ(shownText.size(), 1);
  // The second argument of the displayed signal carries the text as shown, a bare CR once the
  // entry is empty.
  EXPECT_EQ(shownText.at(0).at(1).value<DisplayText>().text(), "\r");
}

TEST_F(ConfigTest, PresetsDropTheSelection) {
  start();
  // MODE_DEFAULT gives ASCII2 here because no Default.CFG exists in this test.
  const std::vector<std::pair<QPushButton *, TableEntries>> presets = {
      {part<QPushButton>(top.get(), "MODE_HEX"), Presets::hex()},
      {part<QPushButton>(top.get(), "MODE_DEC"), Presets::dec()},
      {part<QPushButton>(top.get(), "MODE_BIN"), Presets::bin()},
      {part<QPushButton>(top.get(), "MODE_ASCII"), Presets::ascii()},
      {part<QPushButton>(top.get(), "ASCII3"), Presets::ascii3()},
      {part<QPushButton>(top.get(), "MODE_CLEAR"), Presets::clear()},
      {part<QPushButton>(top.get(), "ASCII2"), Presets::ascii2()},
      {part<QPushButton>(top.get(), "Command1"), Presets::command1()},
      {part<QPushButton>(top.get(), "MODE_DEFAULT"), Presets::ascii2()},
  };
  for (const auto &[button, table] : presets) {
    SCOPED_TRACE(button->objectName().toStdString());
    // Byte 65 is selected again before each button, so every preset is checked against a live
    // selection.
    type(part<QLineEdit>(top.get(), "ASCII"), "65");
    ASSERT_EQ(top->editor()->selectedByte(), 65);
    button->click();
    EXPECT_TRUE(part<QLineEdit>(top.get(), "ASCII")->text().isEmpty());
    EXPECT_TRUE(part<QPlainTextEdit>(top.get(), "TEXTE")->toPlainText().isEmpty());
    EXPECT_EQ(top->editor()->selectedByte(), -1);
    EXPECT_EQ(entries(), table);
    // The converter's decimal box is cleared along with the selection.
    EXPECT_EQ(top->converter()->box(1)->text(), "");
  }
}

TEST_F(ConfigTest, GridStartsUnscrolledWithNoCellMarked) {
  // A Default.CFG holding the hex table and no settings gives startup a file to load.
  ASSERT_TRUE(ConfigFile::save(path("Default.CFG"), Presets::hex(), {}));
  start();
  QTableWidget *grid = part<QTableWidget>(top.get(), "TABLEAU");
  // A marked cell would show as a current item or as a selection; the scroll position is compared
  // with the expected value, which is zero unless given.
  auto expectUnmarked = [grid](const char *when, int scrolled = 0) {
    EXPECT_EQ(grid->currentItem(), nullptr) << when;
    EXPECT_TRUE(grid->selectedItems().isEmpty()) << when;
    EXPECT_EQ(grid->horizontalScrollBar()->value(), scrolled) << when;
  };
  expectUnmarked("at start, the Default file loaded");
  part<QPushButton>(top.get(), "MODE_BIN")->click();
  expectUnmarked("after a preset");
  part<QPushButton>(top.get(), "SAVE_NOM")->click();
  top->LOAD_CONFIG();
  expectUnmarked("after a load");
  // A selected byte marks its cell; dropping the selection takes the mark away.
  // The view stays where the selection took it.
  type(part<QLineEdit>(top.get(), "ASCII"), "200");
  EXPECT_EQ(grid->currentColumn(), 200);
  const int scrolled = grid->horizontalScrollBar()->value();
  part<QPushButton>(top.get(), "MODE_HEX")->click();
  expectUnmarked("after a preset dropped the selection", scrolled);
}
