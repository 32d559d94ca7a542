/*
 * Filters TimelineModel's rows by side and kind flags kept here: each setter changes one flag and
 * refilters, and filterAcceptsRow goes through accepts, which reads the row's kind and side from
 * the model.
 */
#include "timelinefilter.h"

#include "timelinemodel.h"

TimelineFilter::TimelineFilter(TimelineModel *model, QObject *parent)
    : QSortFilterProxyModel(parent), m_model(model) {
  static_assert(std::tuple_size_v<decltype(m_kinds)> == TimelineModel::kKindCount);
  m_kinds.fill(true);
  setSourceModel(model);
}

void TimelineFilter::setSideShown(int side, bool shown) {
  // Any side other than 0 sets the application's flag.
  m_sides[side == 0 ? 0 : 1] = shown;
  invalidateRowsFilter();
}

void TimelineFilter::setKindShown(int kind, bool shown) {
  if (kind < 0 || kind >= TimelineModel::kKindCount)
    return;
  m_kinds[size_t(kind)] = shown;
  invalidateRowsFilter();
}

bool TimelineFilter::accepts(int sourceRow) const {
  const int kind = m_model->kindAt(sourceRow);
  if (kind == TimelineModel::Header || kind == TimelineModel::Note)
    return true;
  const int side = m_model->sideAt(sourceRow);
  // A negative side means the row has no side, so only its kind flag decides.
  return m_kinds[size_t(kind)] && (side < 0 || m_sides[side == 0 ? 0 : 1]);
}

bool TimelineFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
  return accepts(sourceRow);
}
