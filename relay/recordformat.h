#pragma once

#include "recordentry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The line of JSON that stands for each record of a conversation: what a
// recording writes, its reader reads back and the timeline exports. Every
// line is one object ending in "\n", opening with "t" (UTC, ISO 8601 to the
// microsecond) and "type":
//   {"t":"2026-12-17T10:00:00.123456Z","type":"data","side":"app","hex":"50494E47"}
// Data sides name where the bytes came from: "app" or "device". A recording
// stopped on purpose ends with {"t":...,"type":"end"}, which is no entry of
// the conversation: it tells a whole file from one cut off.
class RecordFormat {
public:
  static constexpr const char *kHeaderType = "recording";
  static constexpr const char *kEndType = "end";

  static QByteArray encode(const RecordEntry &entry);
  static QByteArray data(qint64 time, Side from, QByteArrayView bytes);
  // The same line, added to the end of `out`.
  static void appendData(QByteArray &out, qint64 time, Side from, QByteArrayView bytes);
  static QByteArray event(const RelayEvent &event);
  // The event's line with `time` in place of its own.
  static QByteArray event(const RelayEvent &event, qint64 time);
  static QByteArray header(qint64 time, const QJsonObject &fields);
  static QByteArray end(qint64 time);

  // One line, with or without its "\n". Lines this program writes take a
  // quick path; anything else is read as JSON. On failure, `why` says what
  // is wrong with the line.
  static std::optional<RecordEntry> decode(QByteArrayView line, QString *why = nullptr);
  // The time of an end record; nothing when `line` is none.
  static std::optional<qint64> decodeEnd(QByteArrayView line);
  // A time in microseconds since the epoch from any ISO 8601 form that
  // names its zone: 2026-12-17T10:00:05Z, ...:05.1Z, ...:05.000+00:00,
  // 20261217T100005Z. Fractions finer than a microsecond are cut off.
  static std::optional<qint64> parseTime(QByteArrayView text);

  static QString sideName(Side side) { return side == Side::Device ? "device" : "app"; }
};
