/*
 * Checks that CodePage maps each of the 256 bytes to one distinct character and back. Bytes
 * defined by Windows-1252 get its characters, and bytes it leaves out, such as 0x81, get
 * same-valued characters.
 */
#include "codepage.h"

#include <gtest/gtest.h>

#include <QSet>

TEST(CodePage, EveryByteRoundTripsAsOneCharacter) {
  QByteArray all;
  for (int b = 0; b < 256; ++b)
    all.append(char(b));
  const QString text = CodePage::toText(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(CodePage::toBytes(text), all);
  QSet<QChar> distinct(text.begin(), text.end());
  EXPECT_EQ(distinct.size(), 256);
}

TEST(CodePage, Windows1252Characters) {
  struct Case {
    unsigned char byte;
    char16_t ch;
  };
  const Case cases[] = {
      {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D},
      {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178},
      {0xA0, 0x00A0}, {0xFE, 0x00FE}, {0x00, 0x0000}, {0x96, 0x2013},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CodePage::toChar(c.byte).unicode(), c.ch) << int(c.byte);
    EXPECT_EQ(CodePage::toByte(QChar(c.ch)), int(c.byte)) << int(c.byte);
  }
  // A character with no byte gives -1 from toByte and is dropped by toBytes.
  EXPECT_EQ(CodePage::toByte(QChar(0x0100)), -1);
  EXPECT_EQ(CodePage::toBytes(QString::fromUtf8("a\xc4\x80"
                                                "b")),
            QByteArray("ab"));
}
