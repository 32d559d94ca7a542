/*
 * Builds the pane under the timeline table: a row with the Mark button and a label naming the
 * marked row's time, above a read-only, unwrapped, fixed-font box for the selected rows' details.
 * The button and Ctrl+M only emit markRequested; the owner of the pane decides what to mark and
 * calls showMark and showDetails back. The two getters read the shown texts back.
 */
#include "timelinepane.h"

#include "timelineformat.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TimelinePane::TimelinePane(QWidget *parent) : QWidget(parent) {
  m_mark = new QPushButton("Mark", this);
  m_mark->setObjectName("mark");
  m_mark->setAutoDefault(false);
  m_mark->setToolTip("Mark the current row (Ctrl+M): the rows selected then show how long "
                     "after it they came");
  // An action rather than the button's shortcut, which would press it only
  // after a flash of 100 ms.
  auto *markKey = new QAction(this);
  markKey->setShortcut(QKeySequence("Ctrl+M"));
  // With a QAction's default window context, Ctrl+M works anywhere in the window holding the pane,
  // not only when the pane has focus.
  addAction(markKey);
  connect(markKey, &QAction::triggered, this, &TimelinePane::markRequested);
  m_marked = new QLabel(this);
  m_marked->setObjectName("marked");
  m_details = new QPlainTextEdit(this);
  m_details->setObjectName("details");
  m_details->setReadOnly(true);
  // Without wrapping, a long row of bytes stays on one line and the columns of bytes line up in
  // the fixed font.
  m_details->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_details->setPlaceholderText("Select rows to see their bytes in full");
  auto *top = new QHBoxLayout;
  top->addWidget(m_mark);
  top->addWidget(m_marked, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(m_details, 1);
  connect(m_mark, &QPushButton::clicked, this, &TimelinePane::markRequested);
  // The label starts as "No row marked" rather than empty.
  showMark(std::nullopt);
}

void TimelinePane::showDetails(const QString &text) {
  m_details->setPlainText(text);
}

void TimelinePane::showMark(std::optional<qint64> time) {
  m_marked->setText(time ? "Marked: the row of " + TimelineFormat::timeOfDay(*time)
                         : "No row marked");
}

QString TimelinePane::details() const {
  return m_details->toPlainText();
}

QString TimelinePane::markText() const {
  return m_marked->text();
}
