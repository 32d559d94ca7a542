/*
 * Builds the text of the timeline's details pane: heading makes one line per row from its time,
 * side, kind and size, and describe follows each heading with a hex dump or an event's text until
 * a byte budget shared by all rows or the row cap runs out.
 */
#include "timelinedetails.h"

#include "timelineformat.h"
#include "timelinemodel.h"

QString TimelineDetails::heading(const TimelineModel &model, int row, std::optional<qint64> mark) {
  const auto cell = [&](int column) { return model.index(row, column).data().toString(); };
  const std::optional<qint64> time = model.timeAt(row);
  QStringList parts;
  if (time)
    parts << TimelineFormat::timeOfDay(*time);
  QString what = cell(TimelineModel::KindColumn);
  if (!cell(TimelineModel::SideColumn).isEmpty())
    what = cell(TimelineModel::SideColumn) + ' ' + what;
  if (model.kindAt(row) == TimelineModel::Data) {
    const qsizetype size = model.bytesAt(row).size();
    what += QString(", %1 byte%2").arg(size).arg(size == 1 ? "" : "s");
  }
  parts << what;
  // The offset from the mark shows only when both the row and the mark have a time; the note row
  // has none.
  if (time && mark)
    parts << TimelineFormat::sinceMark(*time - *mark);
  return parts.join("  ");
}

QString TimelineDetails::describe(const TimelineModel &model, const QList<int> &rows,
                                  qsizetype selected, std::optional<qint64> mark) {
  QString out;
  qsizetype budget = kMaxBytes;
  qsizetype described = 0;
  for (const int row : rows) {
    // Once earlier dumps have used up the budget, later rows get no heading at all; `described`
    // counts what was shown, for the closing note.
    if (budget <= 0 || described >= kMaxRows)
      break;
    out += heading(model, row, mark) + '\n';
    ++described;
    if (model.kindAt(row) != TimelineModel::Data) {
      out += model.index(row, TimelineModel::TextColumn).data().toString() + "\n\n";
      continue;
    }
    const QByteArrayView bytes = model.bytesAt(row);
    // A row larger than what is left of the budget is cut. Example: 1000 bytes left and a
    // 4096-byte row show 1000 bytes, note 3096 more, and leave a budget of 0.
    const QByteArrayView shown = bytes.first(qMin(budget, bytes.size()));
    out += TimelineFormat::hexDump(shown);
    if (shown.size() < bytes.size())
      out += QString("… %1 more bytes of this row not shown\n").arg(bytes.size() - shown.size());
    budget -= shown.size();
    out += '\n';
  }
  if (selected > described)
    out += QString("… %1 more rows selected, not shown here\n").arg(selected - described);
  return out;
}
