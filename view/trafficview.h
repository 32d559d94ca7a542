#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

// The traffic view: coloured display text, appended at the end. Appends are
// gathered and put into the document at most every few tens of
// milliseconds, one insertion per colour run, so that heavy traffic never
// stalls the event loop; what ends up shown is the same as appending chunk
// by chunk.
class TrafficView : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TrafficView(QWidget *parent = nullptr);

  // Display-text bytes appended since the view was last emptied.
  qint64 characterCount() const { return m_count; }
  // Every display-text byte ever appended, for measuring what the view absorbs.
  qint64 totalAppended() const { return m_total; }
  void clearView();
  void appendText(const QByteArray &displayText, const QColor &colour);

  QString plainText();
  QList<QPair<QString, QColor>> colourRuns();

signals:
  void doubleClicked();

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  // Appends wait here as bytes and become screen text at the next flush, so a
  // chunk that a later clear throws away costs no conversion or layout.
  struct Run {
    QByteArray bytes;
    QColor colour;
  };

  QString toScreen(const QByteArray &bytes);
  void flush();

  QList<Run> m_pending;
  QTimer m_flushTimer;
  qint64 m_count = 0;
  bool m_lastWasCr = false;
  qint64 m_total = 0;
  // The document itself is emptied at the next flush, not at every clear.
  bool m_clearPending = false;
};
