#pragma once

#include "cellmetrics.h"
#include "displaytext.h"
#include "traffictext.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>

// The traffic view: coloured display text, appended at the end, shown in a
// fixed-pitch font wrapped at the view's width. It keeps the text itself and
// paints only the rows in sight, so an append costs what it adds and a paint
// what is visible, however much the view holds. Appends only change the text
// and ask for a refresh; the scroll bar and the screen follow at most every
// few tens of milliseconds, and the text itself is converted only then, so
// text appended and emptied again in between costs next to nothing. At most
// kMaxKeptChars characters are kept; the oldest go first.
//
// The view follows the end while its scroll bar is at the bottom; scrolled
// up, it stays where the user left it until scrollToEnd() or a scroll back
// down. Read-only: the mouse selects, Ctrl+C copies.
class TrafficView : public QAbstractScrollArea {
  Q_OBJECT
public:
  static constexpr qsizetype kMaxKeptChars = TrafficText::kMaxKeptChars;
  static constexpr qsizetype kKeptAfterTrim = TrafficText::kKeptAfterTrim;

  explicit TrafficView(QWidget *parent = nullptr);

  // Display-text bytes appended since the view was last emptied, kept or not.
  qint64 characterCount() const { return m_count; }
  // Every display-text byte ever appended, for measuring what the view absorbs.
  qint64 totalAppended() const { return m_total; }
  void clearView();
  void appendText(const DisplayText &displayText, const QColor &colour);
  void appendText(const QByteArray &displayText, const QColor &colour);
  // Shows the end with nothing selected, and follows it again from then on.
  void scrollToEnd();

  QString plainText() const;
  QList<QPair<QString, QColor>> colourRuns() const;
  QString selectedText() const;
  void copy() const;
  void selectAll();

  // Characters converted or moved by appends since construction, and
  // characters painted by the last paint: they show that costs follow what
  // is added and what is visible, not what is held.
  qint64 appendWork() const;
  qint64 lastPaintedCharacters() const { return m_lastPainted; }
  // How long appends now wait before they are shown, in milliseconds.
  int refreshDelay() const;

signals:
  void doubleClicked();

protected:
  bool event(QEvent *event) override;
  void changeEvent(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  struct Pending {
    DisplayText text;
    QColor colour;
  };

  void scheduleRefresh();
  // Empties the text if the view was cleared meanwhile, then appends what
  // waits for the next refresh.
  void takePending();
  void settle() const;
  void refresh();
  void onRefreshTimer();
  int visibleRows() const;
  bool following() const;
  qint64 topOffset() const;
  qint64 offsetAt(const QPoint &pos) const;
  void rewrap();
  void updateScrollRange();
  void scrollToOffset(qint64 offset);
  void keepSelectionInText();
  void publishSelection() const;

  TrafficText m_text;
  // Display texts appended since the last refresh, not converted yet; no
  // more than what the text would keep of them.
  QList<Pending> m_pending;
  qsizetype m_pendingChars = 0;
  // The view was emptied since the last refresh: the text goes before the
  // pending texts come in.
  bool m_clearPending = false;
  CellMetrics m_cells;
  qint64 m_count = 0;
  qint64 m_total = 0;
  // The selection runs between these two offsets; equal when nothing is
  // selected. Appends at the end leave it alone.
  qint64 m_anchor = 0;
  qint64 m_caret = 0;
  bool m_dragging = false;
  // Set while appends wait for the next refresh of the scroll bar and screen.
  QTimer m_refresh;
  bool m_refreshPending = false;
  qint64 m_topBeforeChange = 0;
  qint64 m_firstChangedRow = 0;
  bool m_trimmed = false;
  // The last refresh showed nothing but new rows.
  bool m_jumping = false;
  QElapsedTimer m_sinceRefresh;
  qint64 m_lastPainted = 0;
};
