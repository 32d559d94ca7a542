#pragma once

#include "linesettings.h"

#include <QByteArray>

#include <bitset>

// The byte-level side of a remote serial port reached through Telnet with
// the COM-PORT-OPTION: what goes on the wire for data, settings and control
// lines, and what comes back split into data, replies owed to the server
// and the device's modem lines. It holds no socket and no timer, so every
// byte sequence can be fed to it in any split.
class Rfc2217Codec {
public:
  static constexpr uchar kIac = 255;
  static constexpr uchar kDont = 254;
  static constexpr uchar kDo = 253;
  static constexpr uchar kWont = 252;
  static constexpr uchar kWill = 251;
  static constexpr uchar kSb = 250;
  static constexpr uchar kSe = 240;
  static constexpr uchar kBinary = 0;
  static constexpr uchar kComPort = 44;

  // Client-to-server commands; the server answers with the same code + 100.
  enum Command : uchar {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyModemState = 7,
    SetModemStateMask = 11,
  };
  static constexpr uchar kServerOffset = 100;
  // SET-CONTROL values.
  static constexpr uchar kNoFlowControl = 1;
  static constexpr uchar kBreakOn = 5;
  static constexpr uchar kBreakOff = 6;
  static constexpr uchar kDtrOn = 8;
  static constexpr uchar kDtrOff = 9;
  static constexpr uchar kRtsOn = 11;
  static constexpr uchar kRtsOff = 12;

  // Nothing the server sends inside one subnegotiation is kept past this:
  // the longest one this client understands is a few bytes.
  static constexpr qsizetype kMaxSubnegotiation = 64;

  struct Decoded {
    QByteArray data;  // the device's bytes, unescaped
    QByteArray reply; // answers owed to the server, ready for the wire
    bool modemLinesChanged = false;
  };

  // The opening negotiation: binary both ways, and the COM-PORT-OPTION.
  QByteArray start();
  // Data for the wire: every 0xFF doubled.
  static QByteArray escape(const QByteArray &data);
  static QByteArray command(Command code, const QByteArray &value);
  static QByteArray lineSettings(const LineSettings &settings);
  static QByteArray control(uchar value);

  // Takes bytes as they came from the server, in any split.
  Decoded feed(const QByteArray &bytes);

  // The opening negotiation went out and every option in it has been answered.
  bool settled() const;
  // The server refused the COM-PORT-OPTION: it cannot set anything.
  bool comPortRefused() const { return m_comPortRefused; }
  // The device's CTS, DSR, CD and RI as TIOCM_* bits; -1 until the server told.
  int modemLines() const { return m_modemLines; }
  // Subnegotiations cut short because they were longer than kMaxSubnegotiation.
  int oversized() const { return m_oversized; }

private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  struct Option {
    bool enabled = false;
    bool asked = false; // our request is still unanswered
  };

  void onByte(uchar byte, Decoded &out);
  void onIac(uchar byte, Decoded &out);
  void onOption(uchar verb, uchar option, Decoded &out);
  void onSubnegotiation(Decoded &out);
  Option *local(uchar option);
  Option *remote(uchar option);
  static QByteArray verb(uchar verb, uchar option);

  // Options of no use here that were already refused: a server that asks
  // again and again gets no second answer, so it cannot make us write
  // without end.
  std::bitset<256> m_refusedLocal, m_refusedRemote;
  State m_state = State::Data;
  uchar m_verb = 0;
  QByteArray m_sub;
  bool m_subOverflow = false;
  int m_oversized = 0;
  Option m_localBinary, m_localComPort, m_remoteBinary;
  bool m_started = false;
  bool m_comPortRefused = false;
  int m_modemLines = -1;
};
