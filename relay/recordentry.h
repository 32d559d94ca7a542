#pragma once

#include "relayevent.h"
#include "side.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

// One record of a conversation on record: the self-describing first record,
// a chunk of data as the relay took it, or an event. `time` is in
// microseconds since the epoch (UTC).
struct RecordEntry {
  enum class Type { Header, Data, Event };

  Type type = Type::Data;
  qint64 time = 0;
  Side side = Side::Virtual;       // data: the side the bytes came from
  QByteArray bytes;                // data
  std::optional<RelayEvent> event; // event
  QJsonObject header;              // first record: its fields besides "t" and "type"

  static RecordEntry data(qint64 time, Side from, const QByteArray &bytes) {
    RecordEntry e;
    e.time = time;
    e.side = from;
    e.bytes = bytes;
    return e;
  }
  static RecordEntry fromEvent(const RelayEvent &event) {
    RecordEntry e;
    e.type = Type::Event;
    e.time = event.time();
    e.side = event.side();
    e.event = event;
    return e;
  }
};
