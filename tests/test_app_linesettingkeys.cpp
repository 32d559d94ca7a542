// The parity, data-bits and stop-bits boxes from the keyboard: no typed text,
// but their lists open and take a pick, as a click would.

#include "appfixture.h"
#include "configfile.h"
#include "presets.h"
#include "settingstext.h"
#include "userinput.h"
#include "windowpart.h"

#include <QApplication>
#include <QComboBox>

#include <vector>

namespace {

using LineSettingKeysTest = AppFixture;

TEST_F(LineSettingKeysTest, BoxesRefuseEveryTypedKey) {
  start();
  struct Case {
    QComboBox *box;
    QString keys;
    QString text;
  };
  const std::vector<Case> cases = {{part<QComboBox>(m, "AFF_PARITY"), "qne", "None"},
                                   {part<QComboBox>(m, "AFF_BIT_LENG"), "7x", "8"},
                                   {part<QComboBox>(m, "AFF_STOP_BIT"), "9", "1"}};
  const auto deviceSettings = [this] {
    settle();
    return inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); });
  };
  const QString settings = deviceSettings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    UserInput::click(c.box);
    ASSERT_EQ(UserInput::keyTarget(), c.box);
    UserInput::type(c.keys);
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Up, Qt::Key_Down})
      UserInput::press(key);
    // Alt+Up on the closed box would step to another item, as Up would.
    UserInput::press(Qt::Key_Up, Qt::AltModifier);
    UserInput::press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(c.box->currentText(), c.text);
    // Tab still leaves the box.
    UserInput::press(Qt::Key_Tab);
    EXPECT_NE(UserInput::keyTarget(), c.box);
  }
  EXPECT_EQ(deviceSettings(), settings);
}

// A user without a mouse opens a line-setting box's list from the keyboard and
// picks in it with the arrows and Return: the pick reopens the device side as
// a click on the item does. The closed box still takes no typed text, and
// letters in the open list only move its highlight.
TEST_F(LineSettingKeysTest, ListOpensAndTakesAPickFromTheKeyboard) {
  start();
  connectDevice();
  const auto deviceSettings = [this] {
    settle();
    return inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); });
  };
  const auto listOpen = [] { return QApplication::activePopupWidget() != nullptr; };
  struct Case {
    const char *box;
    QKeyCombination open;
    std::vector<Qt::Key> inList;
    QString text;
    QString settings;
  };
  const std::vector<Case> cases = {
      {"AFF_PARITY",
       Qt::AltModifier | Qt::Key_Down,
       {Qt::Key_Home, Qt::Key_Down},
       "Even",
       "9600,E,8,1"},
      {"AFF_BIT_LENG", QKeyCombination(Qt::Key_F4), {Qt::Key_End, Qt::Key_Up}, "7", "9600,E,7,1"},
      {"AFF_STOP_BIT", QKeyCombination(Qt::Key_F4), {Qt::Key_End}, "2", "9600,E,7,2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    auto *box = part<QComboBox>(m, c.box);
    UserInput::click(box);
    ASSERT_EQ(UserInput::keyTarget(), box);
    UserInput::press(c.open.key(), c.open.keyboardModifiers());
    ASSERT_TRUE(waitFor(listOpen)) << "the key did not open the list";
    // The keys go to the list now, not to the box.
    ASSERT_TRUE(QApplication::activePopupWidget()->isAncestorOf(UserInput::keyTarget()));
    for (Qt::Key key : c.inList)
      UserInput::press(key);
    UserInput::press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !listOpen(); }));
    EXPECT_EQ(box->currentText(), c.text);
    EXPECT_EQ(deviceSettings(), c.settings);
    EXPECT_EQ(UserInput::keyTarget(), box);
  }
  // Typed letters: refused by the closed box; in the open list they move the
  // highlight only, and Escape closes it without a pick.
  auto *parity = part<QComboBox>(m, "AFF_PARITY");
  UserInput::click(parity);
  UserInput::type("nos");
  UserInput::press(Qt::Key_F4);
  ASSERT_TRUE(waitFor(listOpen));
  UserInput::type("o");
  EXPECT_EQ(parity->currentText(), "Even");
  UserInput::press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !listOpen(); }));
  EXPECT_EQ(parity->currentText(), "Even");
  EXPECT_EQ(deviceSettings(), "9600,E,7,2");
}

// A list opened from the keyboard starts at the value the box shows, whether
// a configuration, the application or the command line put it there: Return
// at once keeps it, rather than picking whatever was picked last.
TEST_F(LineSettingKeysTest, AListOpensAtTheValueTheBoxShows) {
  TestTty dev = TestTty::createPair();
  ASSERT_TRUE(dev.isValid());
  ASSERT_TRUE(ConfigFile::save(path("Default.CFG"), Presets::hex(),
                               {"9600", "Odd", "7", "2", dev.slavePath(), "COM1"}));
  start();
  for (const char *name : {"AFF_PARITY", "AFF_BIT_LENG", "AFF_STOP_BIT"}) {
    SCOPED_TRACE(name);
    auto *box = part<QComboBox>(m, name);
    const QString shown = box->currentText();
    UserInput::click(box);
    UserInput::press(Qt::Key_F4);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    UserInput::press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(box->currentText(), shown);
  }
  settle();
  EXPECT_EQ(inEngine([](RelayEngine *e) { return settingsText(e->deviceSide()->settings()); }),
            "9600,O,7,2");
}

} // namespace
