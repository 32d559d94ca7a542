/*
 * Checks that each clickable picture in the two windows hands the right page to the link opener
 * and shows a pointing hand. SetUp replaces the opener with a lambda that records every address in
 * `opened` and reports success. It does this before start(), so clicks made during a test are
 * recorded rather than opened. TearDown restores the opener before the fixture itself tears down.
 */
#include "appfixture.h"
#include "clicklabel.h"
#include "urllink.h"
#include "vendorlinks.h"
#include "windowpart.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace {

class LinksTest : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The two ignored pointer arguments are never written, and returning true reports the opening
    // as successful.
    URLLink::setOpener([this](const QString &address, QString *, int *) {
      opened << address;
      return true;
    });
    start();
  }

  void TearDown() override {
    URLLink::resetOpener();
    AppFixture::TearDown();
  }

  // Holds the addresses given to the opener, in click order. Each case clears it first.
  QStringList opened;
};

TEST_F(LinksTest, EachPictureOpensItsPage) {
  struct Case {
    const char *name;
    QWidget *picture;
    QString page;
  };
  const std::vector<Case> cases = {
      {"manual", part<ClickLabel>(top.get(), "PIC_MANUAL"), VendorLinks::documentationPage()},
      {"logo", part<ClickLabel>(top.get(), "Picture5"), VendorLinks::documentationPage()},
      {"update", part<ClickLabel>(m, "Picture1"), VendorLinks::documentationPage()},
      {"footer banner", part<ClickLabel>(m, "PIC_BAR_PROD"), VendorLinks::documentationPage()},
      {"web address", part<ClickLabel>(m, "Picture3"), VendorLinks::homePage()},
  };
  // If both pages were the same, a picture that opened the wrong one would still pass.
  ASSERT_NE(VendorLinks::documentationPage(), VendorLinks::homePage());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    QTest::mouseClick(c.picture, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{c.page});
    // Only the left button presses a link.
    QTest::mouseClick(c.picture, Qt::RightButton);
    // The right click must leave only the single address from the left click.
    EXPECT_EQ(opened.size(), 1);
  }
}

TEST_F(LinksTest, PagesAreTheShippedManual) {
  for (const QString &page : {VendorLinks::documentationPage(), VendorLinks::homePage()}) {
    const QUrl url(page);
    // Both pages must be local file URLs that name a file on disk.
    ASSERT_TRUE(url.isLocalFile()) << page.toStdString();
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << page.toStdString();
  }
}

TEST_F(LinksTest, HandShowsOverEveryClickablePicture) {
  // Some pictures take the hand at load, the others at the first move over them.
  const std::vector<ClickLabel *> onMove = {part<ClickLabel>(top.get(), "PIC_MANUAL"),
                                            part<ClickLabel>(m, "Picture1")};
  for (ClickLabel *picture : onMove) {
    SCOPED_TRACE(picture->objectName().toStdString());
    // Before any move, none of these pictures has a cursor set on it.
    EXPECT_FALSE(picture->testAttribute(Qt::WA_SetCursor));
    // The point (3,3) lies inside the picture; the global position comes from mapToGlobal so the
    // event is consistent.
    const QPointF at(3, 3);
    QMouseEvent move(QEvent::MouseMove, at, picture->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(picture, &move);
    EXPECT_EQ(picture->cursor().shape(), Qt::PointingHandCursor);
  }
  const std::vector<QWidget *> atLoad = {
      part<ClickLabel>(top.get(), "Picture5"), part<ClickLabel>(top.get(), "Picture2"),
      part<QPushButton>(top.get(), "B_SEARCH_ASCII"), part<ClickLabel>(m, "Picture3"),
      part<ClickLabel>(m, "PIC_BAR_PROD")};
  // No mouse event is sent here: these widgets must already have the hand cursor after loading.
  for (QWidget *picture : atLoad)
    EXPECT_EQ(picture->cursor().shape(), Qt::PointingHandCursor)
        << picture->objectName().toStdString();
}

} // namespace
