/*
 * Drives URLLink's press handler through lblURL_MouseDown and through simulated mouse presses on
 * its label, with the opener and message box replaced by recorders. Each press is logged in a
 * Trace, and the fixture's failure, replacement and cancelPress fields steer the recorders. The
 * cases pin down the order: GoToURL first, then the wait pointer, the opener, any message, and
 * finally no override left at all. UrlLinkDesktop keeps the default opener and catches
 * QDesktopServices URL handlers instead.
 */
#include "urllink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <vector>

namespace {

using Pointer = std::optional<Qt::CursorShape>;

// What the application pointer shows now: the top override, or nothing.
Pointer pointer() {
  const QCursor *cursor = QGuiApplication::overrideCursor();
  return cursor ? Pointer(cursor->shape()) : std::nullopt;
}

// Override pointers stack and each restore removes only the top one, so this pops until none is
// left.
void clearPointer() {
  while (QGuiApplication::overrideCursor())
    QGuiApplication::restoreOverrideCursor();
}

// What the recording opener reports back when the fixture's failure is set.
struct ShellFailure {
  QString text;
  int number = 0;
};

// Everything a press did, in a form two presses can be compared by.
struct Trace {
  int raised = 0;
  std::vector<bool> cancelOnEntry;
  QStringList opened;
  std::vector<Pointer> pointerWhileOpening;
  QStringList titles;
  QStringList messages;
  std::vector<Pointer> pointerAtMessage;
  Pointer pointerAfter;

  // The defaulted comparison covers every member, so two presses match only if every count,
  // address, message and pointer they recorded matches.
  bool operator==(const Trace &) const = default;
};

const QString kAddress = QStringLiteral("https://ostrel.example/documentation.html");

class UrlLinkPress : public ::testing::Test {
protected:
  void SetUp() override {
    clearPointer();
    // The recording opener returns true for success; on failure it fills the text and number
    // out-parameters, which the link puts into its message.
    URLLink::setOpener([this](const QString &address, QString *text, int *number) {
      trace.opened << address;
      trace.pointerWhileOpening.push_back(pointer());
      if (!failure)
        return true;
      *text = failure->text;
      *number = failure->number;
      return false;
    });
    URLLink::setMessageBox([this](const QString &title, const QString &text) {
      trace.titles << title;
      trace.messages << text;
      trace.pointerAtMessage.push_back(pointer());
    });
    link.setURL(kAddress);
    link.setText(QStringLiteral("Manual"));
    // GoToURL passes url and cancel by reference: the handler logs the cancel value it was handed,
    // then may replace the address and ask for a cancel.
    QObject::connect(&link, &URLLink::GoToURL, [this](QString &url, bool &cancel) {
      ++trace.raised;
      trace.cancelOnEntry.push_back(cancel);
      if (replacement)
        url = *replacement;
      cancel = cancelPress;
    });
  }

  void TearDown() override {
    URLLink::resetOpener();
    URLLink::resetMessageBox();
    clearPointer();
  }

  // The trace accumulates across presses, so callers reset it first when they want one press
  // alone.
  Trace pressByCode(qint16 button) {
    link.lblURL_MouseDown(button, 1, 1, 1);
    trace.pointerAfter = pointer();
    return trace;
  }

  Trace pressByUser(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(link.lblURL(), button, modifiers, QPoint(2, 2));
    trace.pointerAfter = pointer();
    return trace;
  }

  URLLink link;
  Trace trace;
  std::optional<ShellFailure> failure;
  std::optional<QString> replacement;
  bool cancelPress = false;
};

TEST_F(UrlLinkPress, OnlyTheLeftButtonBitOpens) {
  struct Case {
    qint16 button;
    bool opens;
  };
  // The button acts as a bit mask and a press opens whenever bit 0 is set: 3, 5 and 7 open while
  // 2, 4 and 6 do not, whatever other bits are set.
  const std::vector<Case> cases = {
      {1, true},  {2, false}, {4, false}, {0, false}, {3, true},
      {5, true},  {6, false}, {7, true},  {-1, true}, // every bit, 0xFFFF
      {-2, false}                                     // every bit but the left one
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    trace = {};
    // Someone else's pointer, stacked twice: "default" must clear both.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    QGuiApplication::setOverrideCursor(Qt::IBeamCursor);
    const Trace t = pressByCode(c.button);
    EXPECT_EQ(t.raised, c.opens ? 1 : 0);
    EXPECT_EQ(t.opened, c.opens ? QStringList{kAddress} : QStringList{});
    if (c.opens) {
      // pointer() reads only the top override, so the wait pointer must be on top while the opener
      // runs, above both foreign ones.
      EXPECT_EQ(t.pointerWhileOpening, std::vector<Pointer>{Qt::WaitCursor});
    }
    EXPECT_EQ(t.pointerAfter, std::nullopt);
    EXPECT_TRUE(t.messages.isEmpty());
    clearPointer();
  }
}

TEST_F(UrlLinkPress, UserPressesOnTheLabel) {
  struct Case {
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool opens;
  };
  // Keyboard modifiers do not stop a left press, and no other button opens.
  const std::vector<Case> cases = {
      {Qt::LeftButton, Qt::NoModifier, true},
      {Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, true},
      {Qt::RightButton, Qt::NoModifier, false},
      {Qt::MiddleButton, Qt::NoModifier, false},
      {Qt::BackButton, Qt::NoModifier, false},
  };
  link.show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.button);
    trace = {};
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    const Trace t = pressByUser(c.button, c.modifiers);
    EXPECT_EQ(t.raised, c.opens ? 1 : 0);
    EXPECT_EQ(t.opened, c.opens ? QStringList{kAddress} : QStringList{});
    EXPECT_EQ(t.pointerAfter, std::nullopt);
    clearPointer();
  }
}

TEST_F(UrlLinkPress, PressFromCodeBehavesAsTheUsersLeftPress) {
  // Once with a shell that opens, once with a shell that cannot be reached,
  // so the message path is compared as well.
  for (bool reachable : {true, false}) {
    SCOPED_TRACE(reachable);
    if (!reachable)
      failure = ShellFailure{QStringLiteral("Shell not reachable"), 5};
    trace = {};
    const Trace byUser = pressByUser(Qt::LeftButton);
    trace = {};
    const Trace byCode = pressByCode(1);
    // Since traces compare whole, both routes must raise GoToURL once, open the same address and,
    // when the opener fails, show the same message under the same pointers.
    EXPECT_EQ(byCode, byUser);
    EXPECT_EQ(byCode.opened, QStringList{kAddress});
    EXPECT_EQ(byCode.messages.size(), reachable ? 0 : 1);
  }
}

// An empty address is not filtered out before the opener; with the recording opener succeeding, no
// message follows and the pointer is cleared as usual.
TEST_F(UrlLinkPress, EmptyAddressIsStillHandedToTheShell) {
  link.setURL(QString());
  const Trace t = pressByCode(1);
  ASSERT_EQ(t.opened.size(), 1);
  EXPECT_TRUE(t.opened.first().isEmpty());
  EXPECT_TRUE(t.messages.isEmpty());
  EXPECT_EQ(t.pointerAfter, std::nullopt);
}

TEST_F(UrlLinkPress, CancelStopsWithoutTouchingThePointer) {
  cancelPress = true;
  // Once with no override and once with a foreign one: after a cancel the pointer must be exactly
  // as it was, so the press changes no pointer before reading the cancel.
  for (Pointer before : {Pointer(), Pointer(Qt::CrossCursor)}) {
    trace = {};
    if (before)
      QGuiApplication::setOverrideCursor(*before);
    const Trace t = pressByCode(1);
    EXPECT_EQ(t.raised, 1);
    EXPECT_TRUE(t.opened.isEmpty());
    EXPECT_TRUE(t.messages.isEmpty());
    EXPECT_EQ(t.pointerAfter, before);
    clearPointer();
  }
}

TEST_F(UrlLinkPress, EachLeftPressRaisesOnceWithCancelClear) {
  // A cancel in one press must not leak into the next.
  cancelPress = true;
  pressByCode(1);
  cancelPress = false;
  pressByCode(1);
  // Button 2 has no left bit, so it raises nothing and opens nothing; both recorded cancel values
  // are false although the first handler set cancel to true.
  pressByCode(2);
  EXPECT_EQ(trace.raised, 2);
  EXPECT_EQ(trace.cancelOnEntry, (std::vector<bool>{false, false}));
  EXPECT_EQ(trace.opened, QStringList{kAddress});
}

TEST_F(UrlLinkPress, ReplacedAddressIsOpenedAndNamedInTheMessage) {
  struct Case {
    std::optional<ShellFailure> failure;
    QStringList messages;
  };
  const QString other = QStringLiteral("mailto:support@ostrel.example");
  const std::vector<Case> cases = {
      {std::nullopt, {}},
      {ShellFailure{QStringLiteral("Access is denied."), 5},
       {QStringLiteral("Unable to load 'mailto:support@ostrel.example' : Access is denied. "
                       "(Error 5)")}},
  };
  // The handler writes the replacement into its url reference, so the opener receives it and the
  // message names it, while URL() still returns the stored address.
  replacement = other;
  for (const Case &c : cases) {
    trace = {};
    failure = c.failure;
    const Trace t = pressByCode(1);
    EXPECT_EQ(t.opened, QStringList{other});
    EXPECT_EQ(t.messages, c.messages);
    // The replacement lasts for the press only.
    EXPECT_EQ(link.URL(), kAddress);
  }
}

TEST_F(UrlLinkPress, UnreachableShellShowsOneMessageUnderTheHourglass) {
  struct Case {
    ShellFailure failure;
    QString message;
  };
  // Messages follow "Unable to load '<address>' : <text> (Error <number>)": an empty text leaves
  // two spaces after the colon, and a negative number keeps its sign.
  const std::vector<Case> cases = {
      {{QStringLiteral("The system cannot find the file."), 126},
       QStringLiteral("Unable to load '") + kAddress +
           QStringLiteral("' : The system cannot find the file. (Error 126)")},
      {{QString(), 0},
       QStringLiteral("Unable to load '") + kAddress + QStringLiteral("' :  (Error 0)")},
      {{QStringLiteral("Automation error"), -2147467259},
       QStringLiteral("Unable to load '") + kAddress +
           QStringLiteral("' : Automation error (Error -2147467259)")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    trace = {};
    failure = c.failure;
    const Trace t = pressByCode(1);
    EXPECT_EQ(t.messages, QStringList{c.message});
    // The title is the application name, and the message appears while the wait pointer is still
    // on top.
    EXPECT_EQ(t.titles, QStringList{QApplication::applicationName()});
    EXPECT_EQ(t.pointerAtMessage, std::vector<Pointer>{Qt::WaitCursor});
    EXPECT_EQ(t.pointerAfter, std::nullopt);
  }
}

// Stands in for the desktop's handler of one scheme, so the real opening path
// runs without starting a browser.
class SchemeCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
  std::vector<Pointer> pointers;
public slots:
  // Named in setUrlHandler as the slot QDesktopServices calls; each call logs the URL and the
  // pointer at that moment.
  void open(const QUrl &url) {
    urls << url;
    pointers.push_back(pointer());
  }
};

class UrlLinkDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    // The default opener is restored so presses go through QDesktopServices, whose handlers for
    // these three schemes are routed to the catcher.
    URLLink::resetOpener();
    URLLink::setMessageBox([this](const QString &, const QString &text) { messages << text; });
    for (const char *scheme : {"ostrel-test", "http", "https"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
  }
  void TearDown() override {
    for (const char *scheme : {"ostrel-test", "http", "https"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    URLLink::resetMessageBox();
    clearPointer();
  }

  URLLink link;
  SchemeCatcher catcher;
  QStringList messages;
};

TEST_F(UrlLinkDesktop, DefaultOpenerHandsTheAddressToTheDesktop) {
  struct Case {
    QString address;
    QString received;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("ostrel-test:manual"), QStringLiteral("ostrel-test:manual")},
      {kAddress, kAddress},
      {QStringLiteral("www.ostrel.example"), QStringLiteral("http://www.ostrel.example")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    catcher.urls.clear();
    catcher.pointers.clear();
    link.setURL(c.address);
    link.lblURL_MouseDown(1, 1, 1, 1);
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(c.received)});
    EXPECT_EQ(catcher.pointers, std::vector<Pointer>{Qt::WaitCursor});
    EXPECT_EQ(pointer(), std::nullopt);
  }
  EXPECT_TRUE(messages.isEmpty());
}

// An empty address reaches no handler, yet the default opener reports no failure, so no message is
// shown and the pointer is still cleared.
TEST_F(UrlLinkDesktop, AddressTheDesktopCannotOpenGivesNoMessage) {
  link.setURL(QString());
  link.lblURL_MouseDown(1, 1, 1, 1);
  EXPECT_TRUE(catcher.urls.isEmpty());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(pointer(), std::nullopt);
}

// The message box is left at its default, so a real modal QMessageBox appears and lblURL_MouseDown
// waits on it; the timer polls every 5 ms for it, records its title, text and buttons and clicks
// Ok to let the press return.
TEST(UrlLinkMessageBox, DefaultMessageBoxIsModalWithOkOnly) {
  URLLink::setOpener([](const QString &, QString *text, int *number) {
    *text = QStringLiteral("No desktop");
    *number = 2;
    return false;
  });
  URLLink link;
  link.setURL(QStringLiteral("ostrel-test:x"));
  QString seenTitle, seenText;
  QMessageBox::StandardButtons seenButtons;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
      return;
    answer.stop();
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenButtons = box->standardButtons();
    box->button(QMessageBox::Ok)->click();
  });
  answer.start(5);
  link.lblURL_MouseDown(1, 1, 1, 1);
  // This test has no fixture, so the opener is restored by hand.
  URLLink::resetOpener();
  EXPECT_EQ(seenTitle, QApplication::applicationName());
  EXPECT_EQ(seenText, QStringLiteral("Unable to load 'ostrel-test:x' : No desktop (Error 2)"));
  EXPECT_EQ(seenButtons, QMessageBox::Ok);
  EXPECT_EQ(pointer(), std::nullopt);
}

} // namespace

#include "test_urllink_press.moc"
