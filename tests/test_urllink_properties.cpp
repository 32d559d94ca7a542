/*
 * Checks URLLink's look and its three properties Text, URL and ShowToolTip. Each setter records
 * its name in changedProperties; setText also resizes the label at the corner to fit the text in
 * the link's font, and the tooltip mirrors the address only while ShowToolTip is on.
 * readProperties loads a map with case-blind keys and, if any value cannot be read, resets all
 * three to defaults, while writeProperties saves only values that differ from the defaults.
 */
#include "urllink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <functional>
#include <vector>

namespace {

using Step = std::function<void(URLLink &)>;

// The tooltip lives on the inner label, so that is where it is read.
QString toolTip(const URLLink &link) {
  return link.lblURL()->toolTip();
}

// A fresh label sits at the origin with zero width and one font height, the size an empty text
// gives.
TEST(UrlLinkLook, NewInstanceDefaults) {
  URLLink link;
  EXPECT_EQ(link.Text(), QString());
  EXPECT_EQ(link.URL(), QString());
  EXPECT_FALSE(link.ShowToolTip());
  EXPECT_TRUE(toolTip(link).isEmpty());
  const QFontMetrics metrics(link.font());
  EXPECT_EQ(link.lblURL()->geometry(), QRect(0, 0, 0, metrics.height()));
  // The address is set directly on a first placement, the other two through
  // their writes.
  const QStringList changed = link.changedProperties();
  EXPECT_TRUE(changed.contains(QStringLiteral("Text")));
  EXPECT_TRUE(changed.contains(QStringLiteral("ShowToolTip")));
  EXPECT_FALSE(changed.contains(QStringLiteral("URL")));
}

TEST(UrlLinkLook, UnderlinedHighlightOnWhiteWithPointingHand) {
  URLLink link;
  const QLabel *label = link.lblURL();
  const QFont font = label->font();
  EXPECT_EQ(font.family(), QStringLiteral("MS Sans Serif"));
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.25);
  EXPECT_TRUE(font.underline());
  EXPECT_EQ(font.styleHint(), QFont::SansSerif);
  // The label's text colour is the active palette's highlight and, like the link itself, it fills
  // a white background; plain text format keeps markup shown literally.
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::Active, QPalette::Highlight));
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(label->autoFillBackground());
  EXPECT_EQ(link.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(link.autoFillBackground());
  EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(UrlLinkLook, TextWriteSizesTheLabelAtTheCorner) {
  struct Case {
    QString text;
    QString widestLine;
    int lines;
  };
  // Width is the widest line and height one font height plus one line spacing per extra line; CR
  // LF splits lines, so "ab\r\nwider line" is two lines as wide as "wider line", and an empty text
  // still takes one line.
  const std::vector<Case> cases = {
      {QString(), QString(), 1},
      {QStringLiteral("Manual"), QStringLiteral("Manual"), 1},
      {QStringLiteral("UPDATE ???"), QStringLiteral("UPDATE ???"), 1},
      {QStringLiteral("<b>not bold</b>"), QStringLiteral("<b>not bold</b>"), 1},
      {QStringLiteral("ab\r\nwider line"), QStringLiteral("wider line"), 2},
  };
  URLLink link;
  const QFontMetrics metrics(link.font());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Moving and enlarging the label first shows that each text write puts it back at (0,0) with
    // its measured size.
    link.lblURL()->setGeometry(7, 9, 300, 300);
    link.setText(c.text);
    EXPECT_EQ(link.Text(), c.text);
    EXPECT_EQ(link.lblURL()->text(), c.text);
    const int height = metrics.height() + (c.lines - 1) * metrics.lineSpacing();
    EXPECT_EQ(link.lblURL()->geometry(),
              QRect(0, 0, metrics.horizontalAdvance(c.widestLine), height));
  }
}

// The label is measured with the link's font, so raising that to 40 points grows the label to
// match.
TEST(UrlLinkLook, TextIsMeasuredInTheControlsFont) {
  URLLink link;
  QFont large = link.font();
  large.setPointSize(40);
  link.setFont(large);
  link.setText(QStringLiteral("Manual"));
  const QFontMetrics metrics(large);
  EXPECT_EQ(link.lblURL()->size(),
            QSize(metrics.horizontalAdvance(QStringLiteral("Manual")), metrics.height()));
}

TEST(UrlLinkToolTip, FollowsTheAddressOnlyWhileShown) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    QString toolTip;
  };
  const QString a = QStringLiteral("https://a.example/");
  const QString b = QStringLiteral("https://b.example/");
  const QString foreign = QStringLiteral("set by the holder");
  auto url = [](QString v) -> Step { return [v](URLLink &l) { l.setURL(v); }; };
  auto show = [](bool v) -> Step { return [v](URLLink &l) { l.setShowToolTip(v); }; };
  auto text = [](QString v) -> Step { return [v](URLLink &l) { l.setText(v); }; };
  const Step setForeign = [foreign](URLLink &l) { l.lblURL()->setToolTip(foreign); };
  // The tooltip is the address only while ShowToolTip is on, follows later address writes and
  // clears when turned off; a text write leaves whatever tooltip the label has, even one set from
  // outside.
  const std::vector<Case> cases = {
      {"shown, then address", {show(true), url(a)}, a},
      {"shown, address replaced", {show(true), url(a), url(b)}, b},
      {"shown, address emptied", {show(true), url(a), url(QString())}, QString()},
      {"hidden, any address", {url(a), url(b)}, QString()},
      {"address, then shown", {url(a), show(true)}, a},
      {"shown, then hidden", {url(a), show(true), show(false)}, QString()},
      {"text write keeps the tooltip while shown",
       {show(true), url(a), setForeign, text(b)},
       foreign},
      {"text write keeps the tooltip while hidden", {url(a), setForeign, text(b)}, foreign},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    URLLink link;
    for (const Step &step : c.steps)
      step(link);
    EXPECT_EQ(toolTip(link), c.toolTip);
  }
}

TEST(UrlLinkChanges, EachWriteMarksItsOwnName) {
  struct Case {
    Step write;
    QString name;
  };
  // Writes go to one link in turn: each must put its name last in changedProperties and only once,
  // so writing Text again moves it behind URL and ShowToolTip instead of adding a second entry.
  const std::vector<Case> cases = {
      {[](URLLink &l) { l.setURL(QStringLiteral("x")); }, QStringLiteral("URL")},
      {[](URLLink &l) { l.setText(QStringLiteral("x")); }, QStringLiteral("Text")},
      {[](URLLink &l) { l.setShowToolTip(true); }, QStringLiteral("ShowToolTip")},
      {[](URLLink &l) { l.setText(QString()); }, QStringLiteral("Text")},
  };
  URLLink link;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    c.write(link);
    const QStringList changed = link.changedProperties();
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last(), c.name);
    EXPECT_EQ(changed.count(c.name), 1);
  }
}

TEST(UrlLinkChanges, LoadingSetsTheAddressWithoutMarkingIt) {
  URLLink link;
  // Loading sets the address in the same unmarked way as a first placement.
  link.readProperties({{QStringLiteral("URL"), QStringLiteral("https://x.example/")}});
  EXPECT_EQ(link.URL(), QStringLiteral("https://x.example/"));
  EXPECT_FALSE(link.changedProperties().contains(QStringLiteral("URL")));
}

// Expected state after a load; a default Loaded is empty text and address, flag off and no
// tooltip.
struct Loaded {
  QString text;
  QString url;
  bool showToolTip = false;
  QString toolTip;
};

TEST(UrlLinkStore, LoadReadsKeysInAnyCaseAndFallsBackWhole) {
  struct Case {
    const char *name;
    QVariantMap stored;
    Loaded expected;
  };
  const QString url = QStringLiteral("https://ostrel.example/documentation.html");
  const QString text = QStringLiteral("UPDATE ???");
  const Loaded defaults;
  // Keys match in any letter case and unknown keys are skipped; the flag accepts true, "True", "0"
  // and -1, and a number is read as text. A value of the wrong kind, such as a list, a map, an
  // empty QVariant or unreadable flag text, drops the whole load back to defaults, including
  // values read from the other keys.
  const std::vector<Case> cases = {
      {"nothing stored", {}, defaults},
      {"text and address", {{"Text", text}, {"URL", url}}, {text, url, false, QString()}},
      {"keys in other cases",
       {{"TEXT", text}, {"url", url}, {"showtooltip", true}},
       {text, url, true, url}},
      {"flag as text", {{"URL", url}, {"ShowToolTip", "True"}}, {QString(), url, true, url}},
      {"flag as text zero", {{"URL", url}, {"ShowToolTip", "0"}}, {QString(), url, false, ""}},
      {"flag as number", {{"URL", url}, {"ShowToolTip", -1}}, {QString(), url, true, url}},
      {"text as number", {{"Text", 42}}, {QStringLiteral("42"), QString(), false, QString()}},
      {"unknown keys ignored", {{"Text", text}, {"BackColor", 5}}, {text, QString(), false, ""}},
      {"unreadable flag", {{"Text", text}, {"URL", url}, {"ShowToolTip", "maybe"}}, defaults},
      {"flag as a list", {{"Text", text}, {"ShowToolTip", QVariantList{true}}}, defaults},
      {"text as a list", {{"Text", QStringList{text}}, {"URL", url}}, defaults},
      {"address as a map", {{"Text", text}, {"URL", QVariantMap{{"a", 1}}}}, defaults},
      {"address without a value", {{"Text", text}, {"URL", QVariant()}}, defaults},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    URLLink link;
    // Start from a non-default state, so values left over from before the
    // load would show.
    link.setText(QStringLiteral("old"));
    link.setURL(QStringLiteral("https://old.example/"));
    link.setShowToolTip(true);
    link.readProperties(c.stored);
    EXPECT_EQ(link.Text(), c.expected.text);
    EXPECT_EQ(link.URL(), c.expected.url);
    EXPECT_EQ(link.ShowToolTip(), c.expected.showToolTip);
    EXPECT_EQ(toolTip(link), c.expected.toolTip);
    // The label width follows the loaded text, so a load sizes the label like a text write.
    EXPECT_EQ(link.lblURL()->width(), link.fontMetrics().horizontalAdvance(c.expected.text));
  }
}

TEST(UrlLinkStore, SaveLeavesOutDefaults) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    QVariantMap saved;
  };
  const QString url = QStringLiteral("https://ostrel.example/");
  // Saving compares against the defaults rather than the change list: switching the flag on and
  // back off leaves nothing to save.
  const std::vector<Case> cases = {
      {"new instance", {}, {}},
      {"text only",
       {[](URLLink &l) { l.setText(QStringLiteral("Manual")); }},
       {{"Text", "Manual"}}},
      {"address only", {[url](URLLink &l) { l.setURL(url); }}, {{"URL", url}}},
      {"flag only", {[](URLLink &l) { l.setShowToolTip(true); }}, {{"ShowToolTip", true}}},
      {"flag back off",
       {[](URLLink &l) {
         l.setShowToolTip(true);
         l.setShowToolTip(false);
       }},
       {}},
      {"all three",
       {[url](URLLink &l) {
         l.setText(QStringLiteral("Manual"));
         l.setURL(url);
         l.setShowToolTip(true);
       }},
       {{"Text", "Manual"}, {"URL", url}, {"ShowToolTip", true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    URLLink link;
    for (const Step &step : c.steps)
      step(link);
    EXPECT_EQ(link.writeProperties(), c.saved);
  }
}

// A save followed by a load must reproduce text, address, flag, label geometry and tooltip, so
// everything shown is rebuilt from the three saved values alone.
TEST(UrlLinkStore, SavedValuesLoadBackUnchanged) {
  URLLink saved;
  saved.setText(QStringLiteral("UPDATE ???"));
  saved.setURL(QStringLiteral("https://ostrel.example/"));
  saved.setShowToolTip(true);
  URLLink loaded;
  loaded.readProperties(saved.writeProperties());
  EXPECT_EQ(loaded.Text(), saved.Text());
  EXPECT_EQ(loaded.URL(), saved.URL());
  EXPECT_EQ(loaded.ShowToolTip(), saved.ShowToolTip());
  EXPECT_EQ(loaded.lblURL()->geometry(), saved.lblURL()->geometry());
  EXPECT_EQ(toolTip(loaded), toolTip(saved));
}

TEST(UrlLinkStore, PropertiesAreReachableByName) {
  // Holders that place the control from a description set it through Qt's
  // property system.
  URLLink link;
  // QObject::setProperty returns true only for properties declared to the meta-object system, so
  // each check fails if that name stops being one; setting ShowToolTip by name also updates the
  // tooltip, as the last check shows.
  EXPECT_TRUE(link.setProperty("Text", QStringLiteral("Manual")));
  EXPECT_TRUE(link.setProperty("URL", QStringLiteral("https://ostrel.example/")));
  EXPECT_TRUE(link.setProperty("ShowToolTip", true));
  EXPECT_EQ(link.property("Text").toString(), QStringLiteral("Manual"));
  EXPECT_EQ(link.property("URL").toString(), QStringLiteral("https://ostrel.example/"));
  EXPECT_EQ(toolTip(link), QStringLiteral("https://ostrel.example/"));
}

} // namespace
