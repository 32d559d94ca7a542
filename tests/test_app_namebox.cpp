// The configuration name box: which configuration the automatic saves write
// to, and how the box shows a typed name that is not the one on screen.
#include "appfixture.h"
#include "configcontrol.h"
#include "configfile.h"
#include "presets.h"
#include "userinput.h"
#include "windowpart.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>

#include <functional>
#include <vector>

namespace {

class NameBoxTest : public AppFixture {
protected:
  ConfigControl *configs() const { return top->configs(); }
  QStringList names() const {
    auto *box = part<QComboBox>(top.get(), "NOM_CFG");
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
      items << box->itemText(i);
    return items;
  }
  QByteArray fileBytes(const QString &name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // One field line of a configuration file, without its line end.
  QByteArray fieldLine(const QString &name, int field) const {
    QByteArray line = fileBytes(name).split('\n').value(ConfigFile::EntryLines + field);
    line.chop(line.endsWith('\r') ? 1 : 0);
    return line;
  }
  TableEntries entries() const { return top->table().entries(); }
};

// A name typed or stepped to in the closed box loads nothing, so the table
// on screen is not that configuration's: the automatic saves (a mirrored
// setting, the device box left) must go on writing the one on screen. The
// box tells the user that its name is another; Save still writes to it.
TEST_F(NameBoxTest, ATypedNameNeverTakesAnAutomaticSave) {
  struct Case {
    const char *how;
    std::function<void(QComboBox *)> nameLab;
  };
  const std::vector<Case> cases = {
      {"typed, then Return",
       [](QComboBox *box) {
         UserInput::typeOver(box, "Lab");
         UserInput::press(Qt::Key_Return);
       }},
      {"Down in the closed box",
       [](QComboBox *box) {
         UserInput::click(box);
         while (box->currentText() != "Lab" && box->currentIndex() < box->count() - 1)
           UserInput::press(Qt::Key_Down);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(ConfigFile::save(path("Lab.CFG"), Presets::bin(),
                                 {"4800", "Odd", "7", "2", "COM40", "COM1"}));
    const QByteArray lab = fileBytes("Lab.CFG");
    start();
    QComboBox *box = part<QComboBox>(top.get(), "NOM_CFG");
    const QString plainTip = box->toolTip();
    ASSERT_TRUE(names().contains("Lab"));
    part<QPushButton>(top.get(), "MODE_HEX")->click();
    c.nameLab(box);
    ASSERT_EQ(box->currentText(), "Lab");
    EXPECT_EQ(entries(), Presets::hex()) << "naming Lab loaded it";
    EXPECT_TRUE(configs()->namesAnother());
    EXPECT_TRUE(box->font().italic());
    EXPECT_TRUE(box->toolTip().contains("\"Default\"")) << box->toolTip().toStdString();
    EXPECT_TRUE(box->toolTip().contains("Save")) << box->toolTip().toStdString();

    openApplication();
    ASSERT_TRUE(app->setBaudAndStopBits(19200, false));
    ASSERT_TRUE(waitFor([&] { return fieldLine("Default.CFG", 0) == "19200"; }));
    EXPECT_EQ(fileBytes("Lab.CFG"), lab) << "the mirrored setting was saved into Lab";
    EXPECT_EQ(ConfigFile::load(path("Default.CFG"))->entries, Presets::hex());

    UserInput::click(part<QPushButton>(top.get(), "SAVE_NOM"));
    EXPECT_EQ(ConfigFile::load(path("Lab.CFG"))->entries, Presets::hex());
    EXPECT_FALSE(configs()->namesAnother());
    EXPECT_FALSE(box->font().italic());
    EXPECT_EQ(box->toolTip(), plainTip);
    app.reset();
    top.reset();
    QFile::remove(path("Default.CFG"));
  }
}

} // namespace
