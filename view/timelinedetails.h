#pragma once

#include <QList>
#include <QString>

#include <optional>

class TimelineModel;

// What the timeline's pane says of the rows selected: for each, its time,
// side, kind and size, how long after the marked row it came, and its bytes
// as a hex dump (an event its text). The pane stays small however much is
// selected: past kMaxBytes of dump or kMaxRows rows it says what it left out.
class TimelineDetails {
public:
  static constexpr qsizetype kMaxBytes = 64 * 1024;
  static constexpr int kMaxRows = 200;

  // `rows`: rows of the model in order, at most kMaxRows of the `selected`
  // rows; `mark`: the time of the marked row, if one is.
  static QString describe(const TimelineModel &model, const QList<int> &rows, qsizetype selected,
                          std::optional<qint64> mark);
  // "10:00:00.010000  app data, 4 bytes  +5.000 ms from the marked row"
  static QString heading(const TimelineModel &model, int row, std::optional<qint64> mark);
};
