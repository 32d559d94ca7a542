#include "trafficview.h"

#include "codepage.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int kFlushIntervalMs = 30;
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

} // namespace

TrafficView::TrafficView(QWidget *parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_flushTimer.setSingleShot(true);
  m_flushTimer.setInterval(kFlushIntervalMs);
  connect(&m_flushTimer, &QTimer::timeout, this, &TrafficView::flush);
}

void TrafficView::clearView() {
  m_flushTimer.stop();
  m_pending.clear();
  m_count = 0;
  // A CR at the end of the cleared text pairs with nothing any more: an LF
  // that follows is a line break of its own.
  m_lastWasCr = false;
  m_clearPending = true;
  m_flushTimer.start();
}

// CR LF, CR and LF each become one line break, even when the pair is split
// across two appends. The other control codes show as their pictures, so no
// byte can disturb the layout.
QString TrafficView::toScreen(const QByteArray &bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  QChar *out = text.data();
  qsizetype n = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool cr = byte == '\r';
    if (byte == '\n' && m_lastWasCr) {
      m_lastWasCr = false;
      continue;
    }
    m_lastWasCr = cr;
    if (cr || byte == '\n')
      out[n++] = QLatin1Char('\n');
    else if (byte < 0x20)
      out[n++] = QChar(char16_t(kControlPictures + byte));
    else if (byte == 0x7F)
      out[n++] = QChar(kDeletePicture);
    else
      out[n++] = CodePage::toChar(byte);
  }
  text.truncate(n);
  return text;
}

void TrafficView::appendText(const QByteArray &displayText, const QColor &colour) {
  m_count += displayText.size();
  m_total += displayText.size();
  if (displayText.isEmpty())
    return;
  if (!m_pending.isEmpty() && m_pending.back().colour == colour)
    m_pending.back().bytes += displayText;
  else
    m_pending.append(Run{displayText, colour});
  if (!m_flushTimer.isActive())
    m_flushTimer.start();
}

void TrafficView::flush() {
  m_flushTimer.stop();
  if (m_clearPending) {
    m_clearPending = false;
    clear();
  }
  if (m_pending.isEmpty())
    return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  for (const Run &run : std::as_const(m_pending)) {
    const QString text = toScreen(run.bytes);
    if (text.isEmpty())
      continue;
    QTextCharFormat format;
    format.setForeground(run.colour);
    cursor.insertText(text, format);
  }
  cursor.endEditBlock();
  m_pending.clear();
  setTextCursor(cursor); // caret at the end, nothing selected
}

QString TrafficView::plainText() {
  flush();
  // toRawText keeps every character as shown (toPlainText would turn a
  // no-break space into a blank); only the block separators are mapped.
  QString text = document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

QList<QPair<QString, QColor>> TrafficView::colourRuns() {
  flush();
  QList<QPair<QString, QColor>> runs;
  const auto add = [&runs](const QString &text, const QColor &colour) {
    if (!runs.isEmpty() && runs.back().second == colour)
      runs.back().first += text;
    else
      runs.append({text, colour});
  };
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    // The break that opens a block carries the colour of the text that
    // inserted it, which the block keeps as its own character format.
    if (block != document()->begin())
      add(QStringLiteral("\n"), block.charFormat().foreground().color());
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      add(fragment.text(), fragment.charFormat().foreground().color());
    }
  }
  return runs;
}

void TrafficView::mouseDoubleClickEvent(QMouseEvent *event) {
  // No word selection: the window empties the view on a double-click.
  event->accept();
  emit doubleClicked();
}
