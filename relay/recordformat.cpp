/*
 * Writes and reads the one-line JSON records of a recording. Lines are built by hand, through Line
 * or appendData, so that "t" and "type" come first and the keys keep the order they were added in;
 * data lines never go through a JSON writer. decode() first tries quickData, which accepts only
 * the exact bytes appendData produces. Anything else goes to QJsonDocument and then fromObject,
 * which picks header, data or an event kind by "type". Times read through fromObject and decodeEnd
 * go through parseTime, which turns any zoned ISO 8601 form into microseconds since the epoch.
 */
#include "recordformat.h"

#include "epochclock.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <array>

namespace {

// A value as compact JSON: QJsonDocument writes only arrays and objects,
// so the value goes into an array whose brackets are cut away.
QByteArray json(const QJsonValue &value) {
  // For the string ab the array text is ["ab"], and mid(1, size - 2) leaves "ab" with its quotes
  // and any escapes.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// Builds one object key by key in the order given, which QJsonObject would
// sort; the order keeps "t" and "type" first for people reading the file.
class Line {
public:
  Line(qint64 time, const QByteArray &type) {
    // Later keys are appended as given, so nothing here stops a second "t" or "type"; header()
    // drops those itself.
    m_text = "{\"t\":\"" + EpochClock::toIso(time) + "\",\"type\":" + json(QString(type));
  }
  // `value` must already be JSON text: callers pass it through json() or give a literal.
  Line &raw(const QString &key, const QByteArray &value) {
    m_text += ',' + json(key) + ':' + value;
    return *this;
  }
  Line &text(const QString &key, const QString &value) { return raw(key, json(value)); }
  // Uses QByteArray::number's defaults, so 9600 is written as 9600 and 1.5 stop bits as 1.5.
  Line &number(const QString &key, double value) { return raw(key, QByteArray::number(value)); }
  Line &flag(const QString &key, bool value) { return raw(key, value ? "true" : "false"); }
  QByteArray done() { return m_text + "}\n"; }

private:
  QByteArray m_text;
};

// Stores the reason only when the caller asked for one; `why` may be null.
bool fail(QString *why, const QString &reason) {
  if (why)
    *why = reason;
  return false;
}

// Only the exact strings "app" and "device" match; a missing key or any other value gives nothing.
std::optional<Side> sideFrom(const QJsonValue &value) {
  if (value == QJsonValue("app"))
    return Side::Virtual;
  if (value == QJsonValue("device"))
    return Side::Device;
  return std::nullopt;
}

// Hexadecimal digits to bytes in one pass that also checks them: the bulk of
// reading a long recording.
bool decodeHex(QByteArrayView hex, QByteArray *out) {
  // Every byte maps to its digit value, with upper and lower case alike, or to -1, so one lookup
  // both converts and checks.
  static const auto values = [] {
    std::array<qint8, 256> v;
    v.fill(-1);
    for (int i = 0; i < 10; ++i)
      v[size_t('0' + i)] = qint8(i);
    for (int i = 0; i < 6; ++i)
      v[size_t('a' + i)] = v[size_t('A' + i)] = qint8(10 + i);
    return v;
  }();
  // An odd count would leave half a byte. Empty input passes and gives an empty array.
  if (hex.size() % 2 != 0)
    return false;
  out->resize(hex.size() / 2);
  char *dest = out->data();
  const auto *src = reinterpret_cast<const unsigned char *>(hex.data());
  for (qsizetype i = 0; i < hex.size(); i += 2) {
    const int high = values[src[i]];
    const int low = values[src[i + 1]];
    // -1 has every bit set, so the OR is negative when either digit is bad. "Af" gives 10 << 4 |
    // 15 = 175. On failure `out` stays resized and partly filled.
    if ((high | low) < 0)
      return false;
    *dest++ = char(high << 4 | low);
  }
  return true;
}

constexpr qint64 kMicros = 1'000'000;
constexpr qint64 kEpochJulianDay = 2'440'588; // 1970-01-01

// Walks the text of a time field from its start, one part at a time.
class TimeText {
public:
  // The view must outlive the walker. m_at only moves forward, and a failed number() leaves it
  // past the digits it did read.
  explicit TimeText(QByteArrayView text) : m_text(text) {}
  bool atEnd() const { return m_at >= m_text.size(); }
  bool digitNext() const { return !atEnd() && isDigit(m_text[m_at]); }
  // The next character when it is one of `choices`.
  bool take(QByteArrayView choices) {
    if (atEnd() || !choices.contains(m_text[m_at]))
      return false;
    m_last = m_text[m_at++];
    return true;
  }
  char last() const { return m_last; }
  // Exactly `count` digits.
  bool number(int count, int *value) {
    *value = 0;
    for (int i = 0; i < count; ++i, ++m_at) {
      if (!digitNext())
        return false;
      *value = *value * 10 + (m_text[m_at] - '0');
    }
    return true;
  }
  // One digit or more, of which the first six count, as microseconds.
  bool fraction(qint64 *micros) {
    if (!digitNext())
      return false;
    *micros = 0;
    // scale starts at 100000, so ".123" gives 100000 + 20000 + 3000 = 123000. From the seventh
    // digit on, scale is 0: those digits are used up but add nothing.
    for (qint64 scale = kMicros / 10; digitNext(); ++m_at, scale /= 10)
      *micros += (m_text[m_at] - '0') * scale;
    return true;
  }

private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  QByteArrayView m_text;
  qsizetype m_at = 0;
  char m_last = 0;
};

// "Z", or an offset from UTC as +hh:mm, +hhmm or +hh; in minutes east.
std::optional<int> zoneOffset(TimeText &in) {
  if (in.take("Zz"))
    return 0;
  if (!in.take("+-"))
    return std::nullopt; // local time somewhere: no instant to keep
  // The sign applies to hours and minutes together, so -05:30 gives -330.
  const int sign = in.last() == '-' ? -1 : 1;
  int hours = 0;
  int minutes = 0;
  if (!in.number(2, &hours))
    return std::nullopt;
  // "+05" alone gives 300, while "+0530" and "+05:30" both give 330. After a colon, two digits
  // must follow.
  const bool colon = in.take(":");
  if ((colon || in.digitNext()) && !in.number(2, &minutes))
    return std::nullopt;
  if (hours > 23 || minutes > 59)
    return std::nullopt;
  return sign * (hours * 60 + minutes);
}

// The data line exactly as data() writes it, read without a JSON parser:
// nearly every line of a recording is one, and a long recording is read whole.
std::optional<RecordEntry> quickData(QByteArrayView line) {
  static const QByteArrayView open = "{\"t\":\"";
  static const QByteArrayView middle = "\",\"type\":\"data\",\"side\":\"";
  static const QByteArrayView hexKey = "\",\"hex\":\"";
  // 6 is the length of `open`, and 27 is the fixed width of the time in a written data line, as in
  // 2026-12-17T10:00:00.123456Z. The size check keeps both slices in range.
  if (!line.startsWith(open) || line.size() < 6 + 27 + middle.size())
    return std::nullopt;
  const auto time = EpochClock::fromIso(line.sliced(6, 27));
  QByteArrayView rest = line.sliced(6 + 27);
  // Any other layout, such as spaces, reordered keys or another time width, returns nothing, so
  // decode() falls back to the JSON parser instead of failing.
  if (!time || !rest.startsWith(middle))
    return std::nullopt;
  rest = rest.sliced(middle.size());
  Side side;
  if (rest.startsWith("app"))
    side = Side::Virtual, rest = rest.sliced(3);
  else if (rest.startsWith("device"))
    side = Side::Device, rest = rest.sliced(6);
  else
    return std::nullopt;
  // The hex runs up to the closing quote and brace. decode() has already chopped the line ending.
  if (!rest.startsWith(hexKey) || !rest.endsWith("\"}"))
    return std::nullopt;
  QByteArray bytes;
  if (!decodeHex(rest.sliced(hexKey.size(), rest.size() - hexKey.size() - 2), &bytes))
    return std::nullopt;
  return RecordEntry::data(*time, side, bytes);
}

// Only keys that hold a boolean mark a line as present. A missing key, or one of another type,
// leaves that line out instead of failing the record.
std::optional<RelayEvent> lineEvent(qint64 time, Side side, const QJsonObject &o) {
  quint8 present = 0;
  quint8 levels = 0;
  for (int i = 0; i < RelayEvent::kLineCount; ++i) {
    const RelayEvent::Line line = RelayEvent::lineAt(i);
    const QJsonValue v = o.value(RelayEvent::lineName(line));
    if (v.isBool()) {
      present |= line;
      levels |= v.toBool() ? line : 0;
    }
  }
  return RelayEvent::lines(time, side, present, levels);
}

// A plain pseudo-terminal hides data bits and most of the parity, so
// settings may leave them out; the rest is always there.
std::optional<RelayEvent> settingsEvent(qint64 time, const QJsonObject &o, QString *why) {
  const QString by = o.value("by").toString();
  const QJsonValue data = o.value("data");
  const QJsonValue parityName = o.value("parity");
  const auto parity = RelayEvent::parityFromName(parityName.toString());
  // `by` must be "app" or "user", and baud and stop must be numbers. Data may be absent or a
  // number, and parity may be absent or a name parityFromName knows.
  if ((by != "app" && by != "user") || !o.value("baud").isDouble() || !o.value("stop").isDouble() ||
      !(data.isUndefined() || data.isDouble()) || !(parityName.isUndefined() || parity)) {
    fail(why, "settings without baud, stop or by, or with a data or parity that does not read");
    return std::nullopt;
  }
  return RelayEvent::settings(time, o.value("baud").toInt(),
                              data.isUndefined() ? std::nullopt : std::optional(data.toInt()),
                              parityName.isUndefined() ? std::nullopt : parity,
                              o.value("stop").toDouble(),
                              by == "app" ? RelayEvent::By::Application : RelayEvent::By::User);
}

std::optional<RelayEvent> eventFrom(RelayEvent::Kind kind, qint64 time, const QJsonObject &o,
                                    QString *why) {
  using Kind = RelayEvent::Kind;
  const auto side = sideFrom(o.value("side"));
  // A missing "on" reads as false.
  const bool on = o.value("on").toBool();
  // Only these three kinds need a side. The others ignore "side", and *side is dereferenced only
  // in the cases checked here.
  const bool needsSide = kind == Kind::Lines || kind == Kind::State || kind == Kind::Pause;
  if (needsSide && !side) {
    fail(why, "no \"side\" (app or device)");
    return std::nullopt;
  }
  switch (kind) {
  case Kind::Open:
    return RelayEvent::open(time);
  case Kind::Close:
    return RelayEvent::close(time);
  case Kind::Settings:
    return settingsEvent(time, o, why);
  case Kind::Lines:
    return lineEvent(time, *side, o);
  case Kind::Break:
    return RelayEvent::breakSignal(time, on);
  case Kind::State:
    return RelayEvent::state(time, *side, o.value("state").toString(),
                             o.value("reason").toString());
  case Kind::Pause:
    return RelayEvent::pause(time, *side, on);
  case Kind::Capture:
    return RelayEvent::capture(time, on, o.value("file").toString());
  }
  return std::nullopt;
}

std::optional<RecordEntry> fromObject(const QJsonObject &o, QString *why) {
  // toLatin1 turns characters outside Latin-1 into '?', which parseTime then rejects.
  const QByteArray t = o.value("t").toString().toLatin1();
  const auto time = RecordFormat::parseTime(t);
  if (!time) {
    fail(why, "no valid \"t\" (an ISO 8601 time with its zone, as 2026-12-17T10:00:05Z)");
    return std::nullopt;
  }
  const QString type = o.value("type").toString();
  // The end record is read through decodeEnd, not as an entry.
  if (type == RecordFormat::kEndType) {
    fail(why, "the end record, which is no entry");
    return std::nullopt;
  }
  if (type == RecordFormat::kHeaderType) {
    RecordEntry entry;
    entry.type = RecordEntry::Type::Header;
    entry.time = *time;
    // The copy drops "t" and "type", so it holds what header() was given, less those two.
    entry.header = o;
    entry.header.remove("t");
    entry.header.remove("type");
    return entry;
  }
  if (type == "data") {
    const auto side = sideFrom(o.value("side"));
    QByteArray bytes;
    if (!side || !decodeHex(o.value("hex").toString().toLatin1(), &bytes)) {
      fail(why, "data without a side or whole bytes of hex");
      return std::nullopt;
    }
    return RecordEntry::data(*time, *side, bytes);
  }
  // Reached only after header, data and end are ruled out; every other type must name an event
  // kind.
  const auto kind = RelayEvent::kindFromName(type);
  if (!kind) {
    fail(why, "unknown type \"" + type + "\"");
    return std::nullopt;
  }
  const auto event = eventFrom(*kind, *time, o, why);
  if (!event)
    return std::nullopt;
  return RecordEntry::fromEvent(*event);
}

} // namespace

QByteArray RecordFormat::encode(const RecordEntry &entry) {
  switch (entry.type) {
  case RecordEntry::Type::Header:
    return header(entry.time, entry.header);
  case RecordEntry::Type::Data:
    return data(entry.time, entry.side, entry.bytes);
  case RecordEntry::Type::Event:
    // An Event entry without its event encodes to an empty line.
    return entry.event ? event(*entry.event) : QByteArray();
  }
  return {};
}

QByteArray RecordFormat::data(qint64 time, Side from, QByteArrayView bytes) {
  QByteArray line;
  appendData(line, time, from, bytes);
  return line;
}

// Written straight into `out` in one pass: a recording is mostly these lines,
// and a chunk's hexadecimal is the bulk of them.
void RecordFormat::appendData(QByteArray &out, qint64 time, Side from, QByteArrayView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.append("{\"t\":\"").append(EpochClock::toIso(time));
  out.append(from == Side::Device ? "\",\"type\":\"data\",\"side\":\"device\",\"hex\":\""
                                  : "\",\"type\":\"data\",\"side\":\"app\",\"hex\":\"");
  // The buffer grows once, by the exact hex length, and is filled through a pointer. For the byte
  // 90, 90 >> 4 = 5 and 90 & 15 = 10, which gives "5A".
  const qsizetype at = out.size();
  out.resize(at + 2 * bytes.size());
  char *hex = out.data() + at;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    *hex++ = kDigits[b >> 4];
    *hex++ = kDigits[b & 0xF];
  }
  out.append("\"}\n");
}

QByteArray RecordFormat::event(const RelayEvent &e) {
  return event(e, e.time());
}

QByteArray RecordFormat::event(const RelayEvent &e, qint64 time) {
  using Kind = RelayEvent::Kind;
  // The line opens with the event's kind name as its type, which fromObject maps back through
  // kindFromName.
  Line line(time, RelayEvent::kindName(e.kind()).toLatin1());
  switch (e.kind()) {
  case Kind::Open:
  case Kind::Close:
    break;
  case Kind::Settings:
    line.number("baud", e.baud());
    // Data bits and parity are written only when known, which settingsEvent accepts when reading.
    if (e.dataBits())
      line.number("data", *e.dataBits());
    if (e.parity())
      line.text("parity", RelayEvent::parityName(*e.parity()));
    line.number("stop", e.stopBits())
        .text("by", e.by() == RelayEvent::By::Application ? "app" : "user");
    break;
  case Kind::Lines:
    line.text("side", sideName(e.side()));
    for (int i = 0; i < RelayEvent::kLineCount; ++i) {
      const RelayEvent::Line l = RelayEvent::lineAt(i);
      // Only lines marked present get a key, so lineEvent reads back the same present mask.
      if (e.presentLines() & l)
        line.flag(RelayEvent::lineName(l), e.lineLevels() & l);
    }
    break;
  case Kind::Break:
    line.flag("on", e.isOn());
    break;
  case Kind::State:
    line.text("side", sideName(e.side())).text("state", e.stateName()).text("reason", e.reason());
    break;
  case Kind::Pause:
    line.text("side", sideName(e.side())).flag("on", e.isOn());
    break;
  case Kind::Capture:
    line.flag("on", e.isOn());
    // An empty file name is left out, and reading a missing "file" gives an empty string again.
    if (!e.file().isEmpty())
      line.text("file", e.file());
    break;
  }
  return line.done();
}

QByteArray RecordFormat::header(qint64 time, const QJsonObject &fields) {
  Line line(time, kHeaderType);
  // QJsonObject iterates by key, so the header fields follow "t" and "type" in sorted order. A "t"
  // or "type" among them is dropped so that each appears once.
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (it.key() != "t" && it.key() != "type")
      line.raw(it.key(), json(it.value()));
  return line.done();
}

QByteArray RecordFormat::end(qint64 time) {
  return Line(time, kEndType).done();
}

std::optional<RecordEntry> RecordFormat::decode(QByteArrayView line, QString *why) {
  // "\n" is cut first and "\r" second, so both "\n" and "\r\n" endings are handled.
  if (line.endsWith('\n'))
    line.chop(1);
  if (line.endsWith('\r'))
    line.chop(1);
  if (auto quick = quickData(line))
    return quick;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
  if (!doc.isObject()) {
    // A valid JSON array or scalar parses without error but is no object, hence the second
    // message.
    fail(why, error.error != QJsonParseError::NoError ? error.errorString() : "not an object");
    return std::nullopt;
  }
  return fromObject(doc.object(), why);
}

std::optional<qint64> RecordFormat::decodeEnd(QByteArrayView line) {
  const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray());
  // A line that fails to parse gives an empty object, whose type matches nothing.
  if (doc.object().value("type") != QLatin1String(kEndType))
    return std::nullopt;
  return parseTime(doc.object().value("t").toString().toLatin1());
}

// Extended (2026-12-17T10:00:05) or basic (20261217T100005) form, the
// seconds and their fraction optional, then the zone.
std::optional<qint64> RecordFormat::parseTime(QByteArrayView text) {
  TimeText in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  qint64 fraction = 0;
  if (!in.number(4, &year))
    return std::nullopt;
  // The first separator decides the form. With "-" after the year, every later separator is
  // required; without it, none may appear.
  const bool extended = in.take("-");
  // Date and time may be split by T, t or a space.
  if (!in.number(2, &month) || (extended && !in.take("-")) || !in.number(2, &day) ||
      !in.take("Tt ") || !in.number(2, &hour) || (extended && !in.take(":")) ||
      !in.number(2, &minute))
    return std::nullopt;
  // Seconds are optional. In extended form they follow a colon; in basic form they begin right
  // after the minutes. A fraction is only allowed after seconds, and a "." or "," with no digit
  // after it fails.
  if (extended ? in.take(":") : in.digitNext()) {
    if (!in.number(2, &second) || (in.take(".,") && !in.fraction(&fraction)))
      return std::nullopt;
  }
  const std::optional<int> offset = zoneOffset(in);
  const QDate date(year, month, day);
  // QDate checks the day against the month and leap years. A second of 60 is allowed and lands on
  // the first second of the next minute.
  if (!offset || !in.atEnd() || !date.isValid() || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  const qint64 days = date.toJulianDay() - kEpochJulianDay;
  // For 1970-01-02T00:00:00+01:00, days is 1 and minutes = 1440 - 60 = 1380, which gives 82800
  // seconds.
  const qint64 minutes = (days * 24 + hour) * 60 + minute - *offset;
  return (minutes * 60 + second) * kMicros + fraction;
}
