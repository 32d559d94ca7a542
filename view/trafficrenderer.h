#pragma once

#include "displaytable.h"
#include "stampstate.h"

#include <QByteArray>
#include <QtGlobal>

struct EntryLengths;

// Turns one chunk of traffic into the text the view shows and the capture
// writes. Pure logic: no widget, no file.
class TrafficRenderer {
public:
  // The stamp for an elapsed time given in microseconds, shown in seconds,
  // brackets included: "[.5]", "[2.015625]", "[0]", "[125.3906]",
  // "[-86399.5]". At most 7 significant digits, rounded from the exact count,
  // always plain decimal notation (never an exponent): values below 0.001 in
  // magnitude come out as ".0001234", large ones as "12345680".
  static QByteArray formatStamp(qint64 elapsedMicros);

  // The display text of one chunk: a stamp when stamping is on and the side
  // differs from the last stamped side, then every byte through the table
  // (an empty entry shows the byte itself). `now` is in microseconds since
  // local midnight. Updates the state only when stamping is on.
  static QByteArray displayText(int noEcr, const QByteArray &chunk, const DisplayTable &table,
                                bool stampOn, qint64 now, StampState &state);

  // The two halves of a display text. The stamp that goes in front (empty
  // when none is due), updating the state as displayText does; then each
  // byte through the table.
  static QByteArray stampText(int noEcr, bool stampOn, qint64 now, StampState &state);
  using Entries = DisplayTable::Entries;
  static void appendTranslation(QByteArray &out, const QByteArray &chunk, const Entries &entries,
                                const EntryLengths &lengths);

  // Whether the view has to be emptied before a text of that length goes in.
  static bool mustEmpty(qint64 viewCount, qint64 textLength, double limit);
};
