/*
 * Builds the bytes sent to an RFC 2217 server and decodes what it sends back. The outgoing helpers
 * are static: escape doubles 0xFF, and command wraps an escaped value between IAC SB COM-PORT code
 * and IAC SE, which lineSettings and control reuse. feed runs each incoming byte through a state
 * machine kept in members, so a sequence split across calls decodes the same way. settled stays
 * false until start has been called.
 */
#include "rfc2217codec.h"

#include <sys/ioctl.h>

namespace {

// NOTIFY-MODEMSTATE carries the lines in its upper four bits.
constexpr uchar kStateCd = 0x80;
constexpr uchar kStateRi = 0x40;
constexpr uchar kStateDsr = 0x20;
constexpr uchar kStateCts = 0x10;

// Any parity not listed falls through to 1, the code for none.
uchar parityCode(LineSettings::Parity p) {
  switch (p) {
  case LineSettings::Parity::Odd:
    return 2;
  case LineSettings::Parity::Even:
    return 3;
  case LineSettings::Parity::Mark:
    return 4;
  case LineSettings::Parity::Space:
    return 5;
  case LineSettings::Parity::None:
    break;
  }
  return 1;
}

uchar stopCode(LineSettings::StopBits s) {
  switch (s) {
  case LineSettings::StopBits::Two:
    return 2;
  case LineSettings::StopBits::OneAndHalf:
    return 3;
  case LineSettings::StopBits::One:
    break;
  }
  return 1;
}

// For example, a state of 0xB0 yields TIOCM_CD | TIOCM_DSR | TIOCM_CTS; the lower four bits are
// ignored.
int modemBits(uchar state) {
  int lines = 0;
  if (state & kStateCts)
    lines |= TIOCM_CTS;
  if (state & kStateDsr)
    lines |= TIOCM_DSR;
  if (state & kStateCd)
    lines |= TIOCM_CD;
  if (state & kStateRi)
    lines |= TIOCM_RI;
  return lines;
}

} // namespace

QByteArray Rfc2217Codec::verb(uchar verb, uchar option) {
  QByteArray bytes;
  bytes.append(char(kIac)).append(char(verb)).append(char(option));
  return bytes;
}

// Marking all three requests as asked lets onOption take the server's answers without echoing
// them, and settled waits until each one is cleared.
QByteArray Rfc2217Codec::start() {
  m_localBinary.asked = m_localComPort.asked = m_remoteBinary.asked = true;
  m_started = true;
  return verb(kWill, kBinary) + verb(kDo, kBinary) + verb(kWill, kComPort);
}

QByteArray Rfc2217Codec::escape(const QByteArray &data) {
  // Without any 0xFF the input is returned as is; otherwise {0x41, 0xFF} becomes {0x41, 0xFF,
  // 0xFF}.
  const qsizetype iacs = data.count(char(kIac));
  if (iacs == 0)
    return data;
  QByteArray out;
  out.reserve(data.size() + iacs);
  for (char c : data) {
    out.append(c);
    if (uchar(c) == kIac)
      out.append(c);
  }
  return out;
}

QByteArray Rfc2217Codec::command(Command code, const QByteArray &value) {
  QByteArray out;
  out.append(char(kIac)).append(char(kSb)).append(char(kComPort)).append(char(code));
  out.append(escape(value));
  out.append(char(kIac)).append(char(kSe));
  return out;
}

QByteArray Rfc2217Codec::lineSettings(const LineSettings &s) {
  const quint32 baud = quint32(s.baudRate);
  // Most significant byte first: 115200 (0x0001C200) goes out as 00 01 C2 00.
  const char rate[4] = {char(baud >> 24), char(baud >> 16), char(baud >> 8), char(baud)};
  return command(SetBaudRate, QByteArray(rate, 4)) +
         command(SetDataSize, QByteArray(1, char(s.dataBits))) +
         command(SetParity, QByteArray(1, char(parityCode(s.parity)))) +
         command(SetStopSize, QByteArray(1, char(stopCode(s.stopBits)))) + control(kNoFlowControl);
}

QByteArray Rfc2217Codec::control(uchar value) {
  return command(SetControl, QByteArray(1, char(value)));
}

bool Rfc2217Codec::settled() const {
  return m_started && !m_localBinary.asked && !m_localComPort.asked && !m_remoteBinary.asked;
}

Rfc2217Codec::Decoded Rfc2217Codec::feed(const QByteArray &bytes) {
  Decoded out;
  out.data.reserve(bytes.size());
  for (char c : bytes)
    onByte(uchar(c), out);
  return out;
}

void Rfc2217Codec::onByte(uchar byte, Decoded &out) {
  switch (m_state) {
  case State::Data:
    if (byte == kIac)
      m_state = State::Iac;
    else
      out.data.append(char(byte));
    return;
  case State::Iac:
    onIac(byte, out);
    return;
  case State::Option:
    m_state = State::Data;
    onOption(m_verb, byte, out);
    return;
  case State::Sub:
    if (byte == kIac) {
      m_state = State::SubIac;
      return;
    }
    break;
  case State::SubIac:
    if (byte == kSe) {
      m_state = State::Data;
      onSubnegotiation(out);
      return;
    }
    if (byte != kIac) {
      // A command inside a subnegotiation ends it unfinished; the command still counts.
      m_sub.clear();
      onIac(byte, out);
      return;
    }
    // IAC IAC inside a subnegotiation falls through and keeps a single 0xFF.
    m_state = State::Sub;
    break;
  }
  // A subnegotiation byte (an escaped 0xFF included), kept only up to the bound.
  if (m_sub.size() < kMaxSubnegotiation)
    m_sub.append(char(byte));
  else
    m_subOverflow = true;
}

void Rfc2217Codec::onIac(uchar byte, Decoded &out) {
  // Going back to Data first means a command that starts nothing ends the escape; IAC IAC yields
  // one 0xFF of data.
  m_state = State::Data;
  if (byte == kIac) {
    out.data.append(char(kIac));
  } else if (byte >= kWill && byte <= kDont) {
    m_verb = byte;
    m_state = State::Option;
  } else if (byte == kSb) {
    m_sub.clear();
    m_subOverflow = false;
    m_state = State::Sub;
  }
  // Every other command (NOP, GA, a stray SE, ...) carries nothing for a serial port.
}

Rfc2217Codec::Option *Rfc2217Codec::local(uchar option) {
  if (option == kBinary)
    return &m_localBinary;
  return option == kComPort ? &m_localComPort : nullptr;
}

Rfc2217Codec::Option *Rfc2217Codec::remote(uchar option) {
  return option == kBinary ? &m_remoteBinary : nullptr;
}

// Answers only what changes an option's state, so two peers never echo each
// other's requests forever.
void Rfc2217Codec::onOption(uchar verbCode, uchar option, Decoded &out) {
  const bool positive = verbCode == kDo || verbCode == kWill;
  // DO and DONT concern this side's options, WILL and WONT the server's.
  const bool aboutUs = verbCode == kDo || verbCode == kDont;
  Option *o = aboutUs ? local(option) : remote(option);
  if (!o) {
    std::bitset<256> &refused = aboutUs ? m_refusedLocal : m_refusedRemote;
    // An unknown option is refused only once per direction, so a repeated positive verb gets no
    // second WONT or DONT.
    if (positive && !refused.test(option)) {
      refused.set(option);
      out.reply += verb(aboutUs ? kWont : kDont, option);
    }
    return;
  }
  // An answer to our own request clears asked and gets no reply; after start(), the server's DO
  // BINARY only enables local binary.
  const bool wasAsked = std::exchange(o->asked, false);
  // An unrequested change is acknowledged: an unasked DO COM-PORT while it is disabled is answered
  // with WILL.
  if (o->enabled != positive && !wasAsked)
    out.reply += verb(aboutUs ? (positive ? kWill : kWont) : (positive ? kDo : kDont), option);
  o->enabled = positive;
  // DONT COM-PORT marks the option refused; DO clears that mark.
  if (option == kComPort && aboutUs)
    m_comPortRefused = !positive;
}

void Rfc2217Codec::onSubnegotiation(Decoded &out) {
  const QByteArray sub = std::exchange(m_sub, QByteArray());
  // An overflowed subnegotiation is counted and then dropped whole.
  if (std::exchange(m_subOverflow, false)) {
    ++m_oversized;
    return;
  }
  // Only COM-PORT subnegotiations that carry at least a code byte are read.
  if (sub.size() < 2 || uchar(sub[0]) != kComPort)
    return;
  // The server's NOTIFY-MODEMSTATE is code 107 with one state byte; the first report always counts
  // as a change, since m_modemLines starts at -1.
  if (uchar(sub[1]) == kServerOffset + NotifyModemState && sub.size() == 3) {
    const int lines = modemBits(uchar(sub[2]));
    if (lines != m_modemLines)
      out.modemLinesChanged = true;
    m_modemLines = lines;
  }
}
