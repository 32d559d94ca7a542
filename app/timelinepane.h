#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The pane under the timeline's table: the "Mark" button with what is
// marked, and the selected rows told in full (TimelineDetails).
class TimelinePane : public QWidget {
  Q_OBJECT
public:
  explicit TimelinePane(QWidget *parent = nullptr);

  void showDetails(const QString &text);
  // The time of the marked row, none when no row is marked.
  void showMark(std::optional<qint64> time);
  QString details() const;
  QString markText() const;

signals:
  void markRequested();

private:
  QPushButton *m_mark;
  QLabel *m_marked;
  QPlainTextEdit *m_details;
};
