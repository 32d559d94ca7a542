#include "tableeditor.h"

#include "codepage.h"
#include "displaytable.h"
#include "entrypreview.h"
#include "entrytextbox.h"
#include "leadingnumber.h"
#include "lineends.h"
#include "module1.h"
#include "tablegrid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>

namespace {

constexpr int kHighestByte = 255;

// A whole text that reads as one number: decimal with an optional fraction
// and exponent, or &H / &O digits, with blanks only around it.
const QRegularExpression &wholeNumber() {
  static const QRegularExpression re(
      QStringLiteral("^[ \\t\\n]*(?:[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[EeDd][+-]?[0-9]+)?"
                     "|&[Hh][0-9A-Fa-f]+|&[Oo][0-7]+)[ \\t\\n]*$"));
  return re;
}

// Keys that move the caret or the focus type nothing and stay usable.
bool typesNothing(const QKeyEvent *key) {
  return key->text().isEmpty() && key->key() != Qt::Key_Backspace && key->key() != Qt::Key_Delete;
}

} // namespace

TableEditor::TableEditor(QLineEdit *ascii, QPlainTextEdit *texte, QTableWidget *grid,
                         TableGrid *tableGrid, QObject *parent)
    : QObject(parent), m_ascii(ascii), m_texte(texte), m_grid(grid), m_tableGrid(tableGrid) {
  m_ascii->installEventFilter(this);
  m_texte->installEventFilter(this);
  connect(m_ascii, &QLineEdit::textChanged, this, &TableEditor::byteBoxTextChanged);
  connect(m_texte, &QPlainTextEdit::textChanged, this, &TableEditor::textBoxChanged);
  if (auto *box = qobject_cast<EntryTextBox *>(m_texte)) {
    box->setInsertLimit(EditableBytes);
    connect(box, &EntryTextBox::longInsert, this, &TableEditor::insertLong);
  }
  connect(m_grid, &QTableWidget::cellClicked, this, &TableEditor::gridClicked);
}

void TableEditor::dropSelection() {
  m_ascii->clear();
  m_texte->clear();
}

int TableEditor::byteFromText(const QString &text) {
  if (!wholeNumber().match(text).hasMatch())
    return -1;
  const qint64 byte = Module1::roundHalfEven(LeadingNumber::read(text));
  return byte >= 0 && byte <= kHighestByte ? int(byte) : -1;
}

QByteArray TableEditor::entryFromText(const QString &text, const QList<QByteArray> &lineEnds) {
  QByteArray entry;
  entry.reserve(text.size());
  qsizetype breaks = 0;
  for (QChar ch : text) {
    if (LineEnds::isBreak(ch)) {
      entry += breaks < lineEnds.size() ? lineEnds[breaks] : QByteArrayLiteral("\r\n");
      ++breaks;
      continue;
    }
    const int byte = CodePage::toByte(ch);
    if (byte >= 0)
      entry += char(byte);
  }
  return entry;
}

void TableEditor::byteBoxTextChanged(const QString &text) {
  if (LeadingNumber::read(text) > kHighestByte) {
    // A change of its own: the rule runs again for "255" and finishes the work.
    m_ascii->setText(QString::number(kHighestByte));
    return;
  }
  const int byte = byteFromText(text);
  if (byte >= 0) {
    m_selected = byte;
    showEntry(byte);
  } else {
    m_selected = -1;
    // No byte is selected, so no cell stays marked as if one were.
    m_grid->clearSelection();
    m_grid->setCurrentItem(nullptr);
    if (!text.isEmpty()) {
      // Emptying the byte box runs the rule once more, for the empty box.
      m_ascii->clear();
      return;
    }
    setPartShown(false);
    m_texte->clear();
  }
  emit byteBoxChanged(m_ascii->text());
}

void TableEditor::textBoxChanged() {
  if (m_showing || m_showsPart || m_selected < 0)
    return;
  applyText(m_texte->document()->toRawText(), true);
}

// A paste too long for the box goes into the entry without the box laying it
// out; its line breaks count as the box would count them.
void TableEditor::insertLong(const QString &pasted) {
  if (m_showsPart || m_selected < 0)
    return;
  QString breaks = pasted;
  breaks.replace(QLatin1String("\r\n"), QLatin1String("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QTextCursor cursor = m_texte->textCursor();
  QString text = m_texte->document()->toRawText();
  text.replace(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), breaks);
  applyText(text, false);
}

// The text becomes the selected byte's entry, unless that would pass the
// longest entry a table holds. An entry past what the box edits is shown in
// part from then on.
void TableEditor::applyText(const QString &text, bool boxHoldsIt) {
  const QList<QByteArray> lineEnds = LineEnds::afterEdit(m_shownText, m_lineEnds, text);
  const QByteArray entry = entryFromText(text, lineEnds);
  if (entry.size() > DisplayTable::MaxEntryBytes) {
    refuseEdit(entry.size());
    return;
  }
  m_refusal.clear();
  m_lineEnds = lineEnds;
  m_shownText = text;
  m_tableGrid->write(m_selected, entry);
  if (entry.size() > EditableBytes || !boxHoldsIt)
    showEntry(m_selected);
}

// The entry keeps what it held, and the box shows it again.
void TableEditor::refuseEdit(qsizetype entryBytes) {
  m_refusal = QStringLiteral("An entry holds at most %1 bytes; this text would make %2. "
                             "The entry is unchanged.")
                  .arg(DisplayTable::MaxEntryBytes)
                  .arg(entryBytes);
  showEntry(m_selected);
  QToolTip::showText(m_texte->mapToGlobal(m_texte->rect().center()), m_refusal, m_texte);
}

void TableEditor::gridClicked(int, int column) {
  const int current = m_grid->currentColumn() >= 0 ? m_grid->currentColumn() : column;
  m_ascii->setText(QString::number(current));
  if (m_selected == current)
    showEntry(current);
}

void TableEditor::showEntry(int byte) {
  m_grid->setCurrentCell(TableGrid::TextRow, byte);
  const QByteArray entry = m_tableGrid->cellText(byte);
  const bool part = entry.size() > EditableBytes;
  m_showing = true;
  setPartShown(part);
  if (part)
    m_texte->setPlainText(CodePage::toText(entry.left(ShownBytesOfLong)) + QLatin1Char('\n') +
                          EntryPreview::lengthNote(entry.size()) +
                          QStringLiteral(": too long to edit here. Select all and press Delete "
                                         "to empty it."));
  else
    m_texte->setPlainText(CodePage::toText(entry));
  m_showing = false;
  m_shownText = part ? QString() : m_texte->document()->toRawText();
  m_lineEnds = part ? QList<QByteArray>() : LineEnds::of(entry);
}

// A part shown can be selected and copied, but typing into it would build an
// entry from the part alone.
void TableEditor::setPartShown(bool part) {
  if (part == m_showsPart)
    return;
  m_showsPart = part;
  m_texte->setReadOnly(part);
  if (part)
    m_texte->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool TableEditor::refuseByteBoxKey(const QKeyEvent *key) const {
  if (typesNothing(key) || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
    return false;
  const QString text = key->text();
  return !(text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'));
}

bool TableEditor::refuseTextBoxKey(const QKeyEvent *key) const {
  return m_selected < 0 && !typesNothing(key);
}

bool TableEditor::emptiesLongEntry(const QKeyEvent *key) const {
  if (!m_showsPart || m_selected < 0)
    return false;
  if (key->key() != Qt::Key_Delete && key->key() != Qt::Key_Backspace)
    return false;
  const QTextCursor cursor = m_texte->textCursor();
  return cursor.selectionStart() == 0 &&
         cursor.selectionEnd() >= m_texte->document()->characterCount() - 1;
}

bool TableEditor::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_ascii)
      return refuseByteBoxKey(key);
    if (watched == m_texte && emptiesLongEntry(key)) {
      m_tableGrid->write(m_selected, {});
      showEntry(m_selected);
      return true;
    }
    if (watched == m_texte)
      return refuseTextBoxKey(key);
  }
  // Composed input types into the text box as keys do.
  if (event->type() == QEvent::InputMethod && watched == m_texte && m_selected < 0)
    return true;
  return QObject::eventFilter(watched, event);
}
