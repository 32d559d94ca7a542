/*
 * Exercises Dialogs, which shows a message or asks for a line of text through a handler set by the
 * program or, with none set, through a real modal QMessageBox or QInputDialog. Handler tests call
 * the Dialogs functions and read back what the handler got. Real-box tests arm a polling timer
 * first, since the modal call blocks until the box is answered from inside its own event loop. A
 * message box can be given an area to keep in sight, and it is then placed beside it. TearDown
 * resets the handlers so none leaks into the next test.
 */
#include "dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

class DialogsTest : public ::testing::Test {
protected:
  void TearDown() override { Dialogs::reset(); }

  // Answers the next modal box with the given action, from inside its own
  // event loop, polling until it appears.
  void answerNextModal(const std::function<void(QWidget *)> &action) {
    // The timer owns itself and is deleted by deleteLater once it has found a modal; it must be
    // started before the blocking Dialogs call.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
      // This is null until the box is shown, so the timer keeps firing every 5 ms.
      if (QWidget *modal = QApplication::activeModalWidget()) {
        timer->stop();
        timer->deleteLater();
        action(modal);
      }
    });
    timer->start(5);
  }
};

} // namespace

TEST_F(DialogsTest, HandlersReceiveTheCallsArguments) {
  QString seenTitle, seenText;
  Dialogs::setMessageHandler([&](QWidget *, const QString &title, const QString &text) {
    seenTitle = title;
    seenText = text;
  });
  Dialogs::message(nullptr, "Title", "Body");
  EXPECT_EQ(seenTitle, "Title");
  EXPECT_EQ(seenText, "Body");

  QString seenPrompt, seenDefault;
  Dialogs::setInputHandler([&](QWidget *, const QString &, const QString &prompt,
                               const QString &defaultText) -> std::optional<QString> {
    seenPrompt = prompt;
    seenDefault = defaultText;
    return QString("typed");
  });
  EXPECT_EQ(Dialogs::input(nullptr, "T", "Prompt", "dflt"), std::optional<QString>("typed"));
  EXPECT_EQ(seenPrompt, "Prompt");
  EXPECT_EQ(seenDefault, "dflt");

  Dialogs::setInputHandler(
      [](QWidget *, const QString &, const QString &, const QString &) { return std::nullopt; });
  EXPECT_EQ(Dialogs::input(nullptr, "T", "P", "d"), std::nullopt);
}

TEST_F(DialogsTest, WithoutHandlerTheRealMessageBoxShows) {
  QString shownText;
  answerNextModal([&](QWidget *modal) {
    auto *box = qobject_cast<QMessageBox *>(modal);
    ASSERT_NE(box, nullptr);
    shownText = box->text();
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    box->button(QMessageBox::Ok)->click();
  });
  Dialogs::message(nullptr, "Title", "Body text");
  EXPECT_EQ(shownText, "Body text");
}

TEST_F(DialogsTest, WithoutHandlerTheRealInputBoxShows) {
  answerNextModal([](QWidget *modal) {
    auto *box = qobject_cast<QInputDialog *>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textValue(), "start");
    box->setTextValue("answer");
    box->accept();
  });
  EXPECT_EQ(Dialogs::input(nullptr, "T", "P", "start"), std::optional<QString>("answer"));

  answerNextModal([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
  EXPECT_EQ(Dialogs::input(nullptr, "T", "P", "start"), std::nullopt);
}

TEST_F(DialogsTest, MessageBoxGoesBesideTheAreaToKeepInSight) {
  QWidget parent;
  parent.setGeometry(100, 100, 600, 120);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  // The area is in global coordinates, the same ones the box's frame geometry is read in.
  const QRect keep(parent.mapToGlobal(QPoint(0, 0)), parent.size());
  const QRect screen = parent.screen()->availableGeometry();
  struct Case {
    const char *name;
    QRect keepInSight;
    bool covers;
  };
  // Without an area Qt centres the box over its parent, over the area.
  const Case cases[] = {{"beside the area", keep, false}, {"centred", QRect(), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QRect shown;
    answerNextModal([&](QWidget *modal) {
      shown = modal->frameGeometry();
      qobject_cast<QDialog *>(modal)->accept();
    });
    Dialogs::message(&parent, "Help", "A few lines\r\nof help\r\ntext", c.keepInSight);
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(shown.intersects(keep), c.covers);
    EXPECT_TRUE(screen.contains(shown));
  }
}

TEST_F(DialogsTest, ResetRestoresTheRealBoxes) {
  int calls = 0;
  Dialogs::setMessageHandler([&](QWidget *, const QString &, const QString &) { ++calls; });
  // After reset the counting handler must not be called, so calls stays 0 while a real box
  // appears.
  Dialogs::reset();
  bool shown = false;
  answerNextModal([&](QWidget *modal) {
    shown = true;
    qobject_cast<QDialog *>(modal)->accept();
  });
  Dialogs::message(nullptr, "T", "B");
  EXPECT_TRUE(shown);
  EXPECT_EQ(calls, 0);
}
