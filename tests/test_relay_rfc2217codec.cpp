#include "randombytes.h"
#include "remoteaddress.h"
#include "rfc2217codec.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

namespace {

using C = Rfc2217Codec;

// Each int is truncated to a char, so values from 128 to 255, such as 0xFF, can be written in the
// tables as plain numbers.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values)
    out.append(char(v));
  return out;
}

QByteArray notifyModemState(int state) {
  // The command code is the server's form, the client code plus kServerOffset, as a server sends
  // it.
  QByteArray sb = bytes({C::kIac, C::kSb, C::kComPort, C::kServerOffset + C::NotifyModemState});
  // Inside a subnegotiation a 0xFF value must be doubled like data, so a state of 0x30 adds one
  // byte while 0xFF adds two.
  sb += state == 0xFF ? bytes({0xFF, 0xFF}) : bytes({state});
  return sb + bytes({C::kIac, C::kSe});
}

// What a server answers to the opening negotiation.
QByteArray agreement() {
  // These three commands answer the three requests that start() sends (checked in
  // NegotiationAnswersOnlyWhatChangesAnOption), so feeding them settles the negotiation with
  // nothing left to answer.
  return bytes(
      {C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo, C::kComPort});
}

// Each case is checked both ways: escape() must turn data into wire, and a fresh codec fed that
// wire must give the data back with no reply. Only 0xFF is doubled; 0xFE and 0x00 pass as they
// are.
TEST(Rfc2217Codec, DataIsEscapedOnTheWayOutAndUnescapedOnTheWayIn) {
  struct Case {
    QByteArray data, wire;
  };
  const Case cases[] = {{"", ""},
                        {"plain", "plain"},
                        {bytes({0xFF}), bytes({0xFF, 0xFF})},
                        {bytes({'a', 0xFF, 0xFF, 'b'}), bytes({'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b'})},
                        {bytes({0xFE, 0xFF, 0x00}), bytes({0xFE, 0xFF, 0xFF, 0x00})}};
  for (const Case &c : cases) {
    EXPECT_EQ(C::escape(c.data), c.wire);
    C codec;
    const C::Decoded d = codec.feed(c.wire);
    EXPECT_EQ(d.data, c.data);
    EXPECT_TRUE(d.reply.isEmpty());
  }
  // 64 KiB from a fixed seed holds every byte value many times, which checks the round trip beyond
  // the hand-picked cases.
  const QByteArray random = randomBytes(64 * 1024, 44);
  C codec;
  EXPECT_EQ(codec.feed(C::escape(random)).data, random);
}

// A server stream cut at every place gives the same data, answers and lines.
TEST(Rfc2217Codec, SequencesSplitAcrossReadsAreDecodedTheSame) {
  // The stream mixes an escaped 0xFF, the agreement, a modem notice with bits 0x30, a NOP, and a
  // request to enable option 1, followed by more escaped data.
  const QByteArray stream = bytes({'x', 0xFF, 0xFF}) + agreement() + bytes({'y'}) +
                            notifyModemState(0x30) + bytes({C::kIac, 241 /* NOP */}) +
                            bytes({C::kIac, C::kDo, 1 /* ECHO */, 0xFF, 0xFF, 'z'});
  // Only data survives: each doubled 0xFF comes out once and every command is removed.
  const QByteArray data = bytes({'x', 0xFF, 'y', 0xFF, 'z'});
  // The two nested cuts try every pair of split points, including empty pieces at either end.
  // Every command, escape and subnegotiation is therefore split at each of its bytes, and into
  // three pieces as well.
  for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
    for (qsizetype cut2 = cut; cut2 <= stream.size(); ++cut2) {
      C codec;
      // start() is called so that the agreement answers the codec's own requests and settled() can
      // turn true.
      codec.start();
      C::Decoded a = codec.feed(stream.left(cut));
      C::Decoded b = codec.feed(stream.mid(cut, cut2 - cut));
      C::Decoded c = codec.feed(stream.mid(cut2));
      ASSERT_EQ(a.data + b.data + c.data, data) << cut << " " << cut2;
      // The only answer across all pieces is the refusal of option 1. The NOP needs none, and the
      // agreement answers only what start() asked.
      ASSERT_EQ(a.reply + b.reply + c.reply, bytes({C::kIac, C::kWont, 1})) << cut << " " << cut2;
      ASSERT_TRUE(codec.settled());
      // 0x30 sets the 0x10 and 0x20 bits, which map to CTS and DSR as in
      // NotifyModemStateGivesTheDevicesLines.
      ASSERT_EQ(codec.modemLines(), TIOCM_CTS | TIOCM_DSR);
    }
  }
}

TEST(Rfc2217Codec, NegotiationAnswersOnlyWhatChangesAnOption) {
  struct Case {
    QByteArray fromServer;
    QByteArray reply;
    bool settled;
    bool refused;
  };
  // Expected replies hold only answers that change an option. A lone DO BINARY leaves the other
  // two requests open, so it is unsettled. DONT COM-PORT settles the negotiation but marks
  // COM-PORT as refused.
  const Case cases[] = {
      {agreement(), {}, true, false},
      // Options this client does not do are refused.
      {agreement() + bytes({C::kIac, C::kWill, 3, C::kIac, C::kDo, 24}),
       bytes({C::kIac, C::kDont, 3, C::kIac, C::kWont, 24}), true, false},
      // ... once: a server that asks again and again gets no more answers,
      // each direction counted apart.
      {agreement() + bytes({C::kIac, C::kDo, 99, C::kIac, C::kWill, 98, C::kIac, C::kDo, 99,
                            C::kIac, C::kWill, 98, C::kIac, C::kWill, 99, C::kIac, C::kDo, 99}),
       bytes({C::kIac, C::kWont, 99, C::kIac, C::kDont, 98, C::kIac, C::kDont, 99}), true, false},
      // An agreed option offered again needs no answer; a refusal of an
      // unknown option needs none either.
      {agreement() + agreement() + bytes({C::kIac, C::kWont, 3}), {}, true, false},
      {bytes({C::kIac, C::kDo, C::kBinary}), {}, false, false},
      {bytes({C::kIac, C::kDo, C::kBinary, C::kIac, C::kWill, C::kBinary, C::kIac, C::kDont,
              C::kComPort}),
       {},
       true,
       true},
      // The server turning binary off after agreeing is acknowledged.
      {agreement() + bytes({C::kIac, C::kDont, C::kBinary}), bytes({C::kIac, C::kWont, C::kBinary}),
       true, false},
  };
  for (const Case &c : cases) {
    C codec;
    // The opening offers and asks for binary, and offers COM-PORT; settled() stays false until all
    // three are answered.
    EXPECT_EQ(codec.start(), bytes({C::kIac, C::kWill, C::kBinary, C::kIac, C::kDo, C::kBinary,
                                    C::kIac, C::kWill, C::kComPort}));
    EXPECT_FALSE(codec.settled());
    const C::Decoded d = codec.feed(c.fromServer);
    EXPECT_EQ(d.reply, c.reply) << c.fromServer.toHex().toStdString();
    EXPECT_EQ(codec.settled(), c.settled) << c.fromServer.toHex().toStdString();
    EXPECT_EQ(codec.comPortRefused(), c.refused) << c.fromServer.toHex().toStdString();
    EXPECT_TRUE(d.data.isEmpty());
  }
  // A codec on which start() was never called asked nothing, and reports unsettled rather than
  // trivially settled.
  EXPECT_FALSE(C().settled()) << "nothing asked is nothing settled";
}

TEST(Rfc2217Codec, NotifyModemStateGivesTheDevicesLines) {
  struct Case {
    int state;
    int lines;
  };
  // Only the high four bits give lines; the low four are change bits and are ignored. For example,
  // 0xB1 is 0x80 | 0x20 | 0x10 | 0x01, which gives CD, DSR and CTS and drops the 0x01.
  const Case cases[] = {{0x00, 0},
                        {0x10, TIOCM_CTS},
                        {0x20, TIOCM_DSR},
                        {0x40, TIOCM_RI},
                        {0x80, TIOCM_CD},
                        {0x0F, 0}, // change bits alone
                        {0xB1, TIOCM_CD | TIOCM_DSR | TIOCM_CTS},
                        {0xFF, TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD}};
  for (const Case &c : cases) {
    C codec;
    // -1 means no modem state has been heard yet, which is distinct from 0, where every line is
    // low.
    EXPECT_EQ(codec.modemLines(), -1);
    C::Decoded d = codec.feed(notifyModemState(c.state) + "after");
    EXPECT_EQ(codec.modemLines(), c.lines) << c.state;
    // The first notice counts as a change even when the state is 0, because the value before it
    // was -1.
    EXPECT_TRUE(d.modemLinesChanged) << c.state;
    EXPECT_EQ(d.data, "after");
    // The same state again is no change.
    EXPECT_FALSE(codec.feed(notifyModemState(c.state)).modemLinesChanged) << c.state;
  }
  // Other subnegotiations leave the lines alone: a line-state notice, a
  // modem state of the wrong length, another option's.
  C codec;
  // Each of these ends in IAC SE, so after it the codec is back in data mode. In every case the
  // lines stay -1.
  const QByteArray others[] = {
      bytes({C::kIac, C::kSb, C::kComPort, 106, 0x60, C::kIac, C::kSe}),
      bytes({C::kIac, C::kSb, C::kComPort, 107, 0x10, 0x10, C::kIac, C::kSe}),
      bytes({C::kIac, C::kSb, C::kComPort, 107, C::kIac, C::kSe}),
      bytes({C::kIac, C::kSb, 24, 107, 0x10, C::kIac, C::kSe}),
      bytes({C::kIac, C::kSb, C::kIac, C::kSe})};
  for (const QByteArray &other : others) {
    EXPECT_FALSE(codec.feed(other).modemLinesChanged) << other.toHex().toStdString();
    EXPECT_EQ(codec.modemLines(), -1);
  }
}

TEST(Rfc2217Codec, OversizedOrBrokenSubnegotiationsAreBoundedAndDropped) {
  C codec;
  // A megabyte inside one subnegotiation, fed in pieces: nothing of it is data or kept.
  QByteArray sb = bytes({C::kIac, C::kSb, C::kComPort, 107});
  // The header is fed alone, so the flood below arrives while the codec is already inside the
  // subnegotiation.
  codec.feed(sb);
  const QByteArray filler(64 * 1024, char(0x10));
  // Sixteen pieces of 64 KiB make a megabyte, and none of it surfaces as data while the codec
  // waits for IAC SE.
  for (int i = 0; i < 16; ++i)
    EXPECT_TRUE(codec.feed(filler).data.isEmpty());
  C::Decoded d = codec.feed(bytes({C::kIac, C::kSe}) + "ok");
  EXPECT_EQ(d.data, "ok");
  // Exactly one subnegotiation was dropped, and its modem state byte was not applied, so the lines
  // stay -1.
  EXPECT_EQ(codec.oversized(), 1);
  EXPECT_EQ(codec.modemLines(), -1);
  // A command inside a subnegotiation ends it; the command still counts and data follows.
  d = codec.feed(bytes({C::kIac, C::kSb, C::kComPort, 107, 0x10, C::kIac, C::kDo, 1}) + "next");
  EXPECT_EQ(d.data, "next");
  // The IAC DO inside the subnegotiation aborts it, yet the DO is still refused as at top level.
  EXPECT_EQ(d.reply, bytes({C::kIac, C::kWont, 1}));
  EXPECT_EQ(codec.modemLines(), -1);
  // Just below the bound still counts.
  QByteArray longest = bytes({C::kIac, C::kSb, C::kComPort, 107, 0x10});
  // From the option byte to IAC SE the body is three bytes plus kMaxSubnegotiation - 3 fill bytes,
  // which is exactly kMaxSubnegotiation. The oversize count must not rise.
  longest += QByteArray(C::kMaxSubnegotiation - 3, 'p') + bytes({C::kIac, C::kSe});
  codec.feed(longest);
  EXPECT_EQ(codec.oversized(), 1);
}

TEST(Rfc2217Codec, SettingsAndControlsOnTheWire) {
  auto sb = [](int code, QByteArray value) {
    // Builds a client COM-PORT command; the value is not escaped here, so the 0xFF case writes its
    // doubling out by hand.
    return bytes({C::kIac, C::kSb, C::kComPort, code}) + value + bytes({C::kIac, C::kSe});
  };
  struct Case {
    const char *settings;
    QByteArray baud;
    int dataBits, parity, stop;
  };
  // Baud goes out as four big-endian bytes; for example, 9600 is 0x2580 and 19200 is 0x4B00.
  // Parity codes are N=1, O=2, E=3, M=4, S=5, and stop sizes are 1=1, 2=2, 1.5=3.
  const Case cases[] = {{"9600,N,8,1", bytes({0, 0, 0x25, 0x80}), 8, 1, 1},
                        {"19200,E,7,2", bytes({0, 0, 0x4B, 0x00}), 7, 3, 2},
                        {"110,O,5,1.5", bytes({0, 0, 0, 110}), 5, 2, 3},
                        {"300,M,6,1", bytes({0, 0, 0x01, 0x2C}), 6, 4, 1},
                        {"600,S,8,1", bytes({0, 0, 0x02, 0x58}), 8, 5, 1},
                        // A 0xFF inside a value is escaped too.
                        {"255,N,8,1", bytes({0, 0, 0, 0xFF, 0xFF}), 8, 1, 1}};
  for (const Case &c : cases) {
    const auto settings = LineSettings::parse(c.settings);
    ASSERT_TRUE(settings) << c.settings;
    // The order is baud, data size, parity and stop size, followed by a set-control command (code
    // 5) with value 1.
    EXPECT_EQ(C::lineSettings(*settings), sb(1, c.baud) + sb(2, bytes({c.dataBits})) +
                                              sb(3, bytes({c.parity})) + sb(4, bytes({c.stop})) +
                                              sb(5, bytes({1})))
        << c.settings;
  }
  // control() emits one code-5 command; the codec uses 8, 12, 5 and 6 for DTR on, RTS off, break
  // on and break off.
  EXPECT_EQ(C::control(C::kDtrOn), sb(5, bytes({8})));
  EXPECT_EQ(C::control(C::kRtsOff), sb(5, bytes({12})));
  EXPECT_EQ(C::control(C::kBreakOn), sb(5, bytes({5})));
  EXPECT_EQ(C::control(C::kBreakOff), sb(5, bytes({6})));
}

TEST(RemoteAddress, OnlyWellFormedAddressesAreUsed) {
  struct Case {
    const char *text;
    bool remote;
    const char *host; // nullptr: refused
    int port;
  };
  // isRemote checks only the scheme, in any letter case. parse also needs a host and a port from 1
  // to 65535 written only in digits. An IPv6 host is written in brackets and returned without
  // them.
  const Case cases[] = {{"rfc2217://127.0.0.1:2217", true, "127.0.0.1", 2217},
                        {"RFC2217://box.example-1.lan:7000", true, "box.example-1.lan", 7000},
                        {"rfc2217://[::1]:65535", true, "::1", 65535},
                        {"rfc2217://host:0", true, nullptr, 0},
                        {"rfc2217://host:65536", true, nullptr, 0},
                        {"rfc2217://host:", true, nullptr, 0},
                        {"rfc2217://host", true, nullptr, 0},
                        {"rfc2217://:2217", true, nullptr, 0},
                        {"rfc2217://host: 2217", true, nullptr, 0},
                        {"rfc2217://host:+2217", true, nullptr, 0},
                        {"rfc2217://ho st:2217", true, nullptr, 0},
                        {"rfc2217://host/x:2217", true, nullptr, 0},
                        {"rfc2217://[nothex]:2217", true, nullptr, 0},
                        {"rfc2217", false, nullptr, 0},
                        {"/dev/ttyS0", false, nullptr, 0},
                        {"COM2", false, nullptr, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(RemoteAddress::isRemote(c.text), c.remote) << c.text;
    const auto address = RemoteAddress::parse(c.text);
    // A null host marks texts that isRemote takes but parse refuses.
    ASSERT_EQ(address.has_value(), c.host != nullptr) << c.text;
    if (address) {
      EXPECT_EQ(address->host, c.host);
      EXPECT_EQ(address->port, c.port);
    }
  }
}

} // namespace
