#pragma once

#include <QSortFilterProxyModel>

#include <array>

class TimelineModel;

// Shows the timeline's rows of the sides and kinds chosen. The first record
// and the note on dropped rows always show; a row of no side shows whatever
// sides are chosen.
class TimelineFilter : public QSortFilterProxyModel {
  Q_OBJECT
public:
  explicit TimelineFilter(TimelineModel *model, QObject *parent = nullptr);

  // `side`: 0 the device, 1 the application.
  void setSideShown(int side, bool shown);
  void setKindShown(int kind, bool shown);
  bool sideShown(int side) const { return m_sides[side == 0 ? 0 : 1]; }
  bool kindShown(int kind) const { return m_kinds[size_t(kind)]; }
  // Whether a row of the model itself passes.
  bool accepts(int sourceRow) const;

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
  TimelineModel *m_model;
  std::array<bool, 2> m_sides = {true, true};
  std::array<bool, 11> m_kinds;
};
