// One line of JSON per record of the conversation: exactly what is written
// for each kind, and that reading gives back what was written.

#include "epochclock.h"
#include "recordformat.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

namespace {

// Microseconds since the epoch, the unit that the six-digit fraction of "t" shows.
constexpr qint64 kT0 = 1'797'501'600LL * 1'000'000; // 2026-12-17T10:00:00Z
// Every event line starts with this prefix: "t" first, then the "type" key.
const QByteArray kT0Text = "{\"t\":\"2026-12-17T10:00:00.000000Z\",\"type\":";

using E = RelayEvent;

struct EventCase {
  RelayEvent event;
  QByteArray rest; // the line after "t" and the start of "type"
};

TEST(RecordFormat, EachEventKindIsWrittenWithItsFieldsAndReadBack) {
  // Setting all six line bits makes the device row write every one of them.
  const quint8 all = E::Dtr | E::Rts | E::Cts | E::Dsr | E::Dcd | E::Ri;
  // For lines events the second mask names the present lines and the third their levels. Only
  // present lines are written, in dtr, rts, cts, dsr, dcd, ri order, so Dtr|Rts with levels Rts
  // gives dtr false and rts true. Side::Virtual is written as "app", a reason is escaped as JSON,
  // and capture off has no file.
  const EventCase cases[] = {
      {E::open(kT0), "\"open\"}"},
      {E::close(kT0), "\"close\"}"},
      {E::settings(kT0, 19200, 8, E::Parity::None, 1, E::By::Application),
       "\"settings\",\"baud\":19200,\"data\":8,\"parity\":\"none\",\"stop\":1,\"by\":\"app\"}"},
      {E::settings(kT0, 9600, 7, E::Parity::Even, 1, E::By::Application),
       "\"settings\",\"baud\":9600,\"data\":7,\"parity\":\"even\",\"stop\":1,\"by\":\"app\"}"},
      {E::settings(kT0, 300, 5, E::Parity::Mark, 1.5, E::By::User),
       "\"settings\",\"baud\":300,\"data\":5,\"parity\":\"mark\",\"stop\":1.5,\"by\":\"user\"}"},
      {E::settings(kT0, 1200, 8, E::Parity::Space, 2, E::By::User),
       "\"settings\",\"baud\":1200,\"data\":8,\"parity\":\"space\",\"stop\":2,\"by\":\"user\"}"},
      {E::settings(kT0, 115200, 8, E::Parity::Odd, 1, E::By::User),
       "\"settings\",\"baud\":115200,\"data\":8,\"parity\":\"odd\",\"stop\":1,\"by\":\"user\"}"},
      {E::lines(kT0, Side::Virtual, E::Dtr, E::Dtr), "\"lines\",\"side\":\"app\",\"dtr\":true}"},
      {E::lines(kT0, Side::Virtual, E::Dtr | E::Rts, E::Rts),
       "\"lines\",\"side\":\"app\",\"dtr\":false,\"rts\":true}"},
      {E::lines(kT0, Side::Device, all, E::Cts | E::Ri),
       "\"lines\",\"side\":\"device\",\"dtr\":false,\"rts\":false,\"cts\":true,\"dsr\":false,"
       "\"dcd\":false,\"ri\":true}"},
      {E::breakSignal(kT0, true), "\"break\",\"on\":true}"},
      {E::breakSignal(kT0, false), "\"break\",\"on\":false}"},
      {E::state(kT0, Side::Device, "error", "the device went away (hang-up)"),
       "\"state\",\"side\":\"device\",\"state\":\"error\","
       "\"reason\":\"the device went away (hang-up)\"}"},
      {E::state(kT0, Side::Virtual, "open", "quote \" and \\ and \n"),
       "\"state\",\"side\":\"app\",\"state\":\"open\",\"reason\":\"quote \\\" and \\\\ and \\n\"}"},
      {E::pause(kT0, Side::Device, true), "\"pause\",\"side\":\"device\",\"on\":true}"},
      {E::capture(kT0, true, "TRACE.TXT"), "\"capture\",\"on\":true,\"file\":\"TRACE.TXT\"}"},
      {E::capture(kT0, false), "\"capture\",\"on\":false}"},
  };
  // Writing, decoding and writing again must give the same line, and the decoded event must equal
  // the one that was written.
  for (const EventCase &c : cases) {
    const QByteArray line = RecordFormat::event(c.event);
    EXPECT_EQ(line, kT0Text + c.rest + "\n");
    QString why;
    const auto back = RecordFormat::decode(line, &why);
    ASSERT_TRUE(back.has_value()) << line.constData() << why.toStdString();
    EXPECT_EQ(back->type, RecordEntry::Type::Event);
    EXPECT_EQ(back->event, c.event) << line.constData();
    EXPECT_EQ(RecordFormat::encode(*back), line);
  }
}

// CTS and CD in the modem bits set Cts and Dcd. DTR is dropped because it is not a present line,
// and -1 for the bits leaves no line present.
TEST(RecordFormat, TheDevicesModemBitsBecomeNamedLines) {
  const E e = E::linesFromModemBits(kT0, Side::Device, E::Cts | E::Dsr | E::Dcd | E::Ri,
                                    TIOCM_CTS | TIOCM_CD | TIOCM_DTR);
  EXPECT_EQ(e.presentLines(), E::Cts | E::Dsr | E::Dcd | E::Ri);
  EXPECT_EQ(e.lineLevels(), E::Cts | E::Dcd) << "DTR was not asked for";
  EXPECT_EQ(E::linesFromModemBits(kT0, Side::Device, E::Cts, -1).presentLines(), 0)
      << "unknown lines tell nothing";
  EXPECT_EQ(e.describe(), "lines device cts=1 dsr=0 dcd=1 ri=0");
}

TEST(RecordFormat, DataKeepsEveryByteValueAndItsSide) {
  QByteArray all;
  for (int b = 0; b < 256; ++b)
    all.append(char(b));
  for (const Side side : {Side::Virtual, Side::Device}) {
    // Each byte becomes two uppercase hex digits, so the line runs from 000102 to FDFEFF. The
    // added 123456 µs shows as the fraction .123456.
    const QByteArray line = RecordFormat::data(kT0 + 123456, side, all);
    EXPECT_TRUE(line.startsWith(
        "{\"t\":\"2026-12-17T10:00:00.123456Z\",\"type\":\"data\",\"side\":\"" +
        QByteArray(side == Side::Device ? "device" : "app") + "\",\"hex\":\"000102"));
    EXPECT_TRUE(line.endsWith("FDFEFF\"}\n"));
    const auto back = RecordFormat::decode(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->bytes, all);
    EXPECT_EQ(back->side, side);
    EXPECT_EQ(back->time, kT0 + 123456);
  }
}

// Another writer's spacing, key order and lowercase hex are accepted, and .500000 means 500000 µs
// after kT0.
TEST(RecordFormat, LinesOfOtherWritersAreReadAsJson) {
  const auto spaced = RecordFormat::decode(
      R"({ "type": "data", "hex": "50494e47", "side": "app", "t": "2026-12-17T10:00:00.500000Z" })");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->bytes, "PING");
  EXPECT_EQ(spaced->side, Side::Virtual);
  EXPECT_EQ(spaced->time, kT0 + 500000);

  // A "recording" line becomes a Header entry whose object holds every key except "t". Encoding
  // writes "t" and "type" first, then the remaining keys in QJsonObject's sorted order.
  const auto header = RecordFormat::decode(
      R"({"t":"2026-12-17T10:00:00.000000Z","type":"recording","version":"5.0","settings":"9600,N,8,1"})");
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->type, RecordEntry::Type::Header);
  EXPECT_EQ(header->header.value("version").toString(), "5.0");
  EXPECT_FALSE(header->header.contains("t"));
  EXPECT_EQ(RecordFormat::encode(*header),
            "{\"t\":\"2026-12-17T10:00:00.000000Z\",\"type\":\"recording\",\"settings\":"
            "\"9600,N,8,1\",\"version\":\"5.0\"}\n");
}

// Each line must fail, and its reason must contain the given phrase, ignoring case. The cases are:
// an empty line, a non-object, a missing or malformed "t", data with an unknown side or bad hex,
// lines without a side, settings missing fields, and an unknown type.
TEST(RecordFormat, LinesThatAreNoRecordSayWhy) {
  struct Case {
    QByteArray line;
    QString why;
  } cases[] = {
      {"", "illegal value"},
      {"[1,2]", "not an object"},
      {R"({"type":"open"})", "no valid \"t\""},
      {R"({"t":"2026-12-17 10:00:00","type":"open"})", "no valid \"t\""},
      {R"({"t":"2026-13-17T10:00:00.000000Z","type":"open"})", "no valid \"t\""},
      {R"({"t":"2026-12-17T10:00:00.000000Z","type":"data","side":"up","hex":"00"})",
       "data without"},
      {R"({"t":"2026-12-17T10:00:00.000000Z","type":"data","side":"app","hex":"123"})",
       "data without"},
      {R"({"t":"2026-12-17T10:00:00.000000Z","type":"data","side":"app","hex":"5G"})",
       "data without"},
      {R"({"t": "2026-12-17T10:00:00.000000Z","type":"data","side":"app","hex":"5G"})",
       "data without"},
      {R"({"t":"2026-12-17T10:00:00.000000Z","type":"lines","dtr":true})", "no \"side\""},
      {R"({"t":"2026-12-17T10:00:00.000000Z","type":"settings","baud":9600})", "settings without"},
      {R"({"t":"2026-12-17T10:00:00.000000Z","type":"sneeze"})", "unknown type \"sneeze\""},
  };
  // The row with a space after "t": shows that a spaced line still gets the same hex check.
  for (const Case &c : cases) {
    QString why;
    EXPECT_FALSE(RecordFormat::decode(c.line, &why).has_value()) << c.line.constData();
    EXPECT_TRUE(why.contains(c.why, Qt::CaseInsensitive))
        << c.line.constData() << " -> " << why.toStdString();
  }
}

} // namespace
