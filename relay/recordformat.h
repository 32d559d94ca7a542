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
// Data sides name where the bytes came from: "app" or "device".
class RecordFormat {
public:
  static constexpr const char *kHeaderType = "recording";

  static QByteArray encode(const RecordEntry &entry);
  static QByteArray data(qint64 time, Side from, QByteArrayView bytes);
  // The same line, added to the end of `out`.
  static void appendData(QByteArray &out, qint64 time, Side from, QByteArrayView bytes);
  static QByteArray event(const RelayEvent &event);
  static QByteArray header(qint64 time, const QJsonObject &fields);

  // One line, with or without its "\n". Lines this program writes take a
  // quick path; anything else is read as JSON. On failure, `why` says what
  // is wrong with the line.
  static std::optional<RecordEntry> decode(QByteArrayView line, QString *why = nullptr);

  static QString sideName(Side side) { return side == Side::Device ? "device" : "app"; }
};
