/*
 * Draws the six lamps in equal cells across the widget's width, each a disc with its line's name
 * below it, and gives each lamp its own tooltip. The single stored value m_lines, set through
 * setLines, is read by isLit, lampToolTip and paintEvent. The order of kLamps fixes which cell
 * shows which line.
 */
#include "linelamps.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <sys/ioctl.h>

#include <array>

namespace {

// bit is the TIOCM_* mask tested against m_lines; name is the painted label, and meaning appears
// only in the tooltip.
struct Lamp {
  int bit;
  const char *name;
  const char *meaning;
};

// In the order of the lamps, outputs of the port first.
constexpr std::array<Lamp, LineLamps::kLampCount> kLamps = {{
    {TIOCM_DTR, "DTR", "Data Terminal Ready"},
    {TIOCM_RTS, "RTS", "Request to Send"},
    {TIOCM_CTS, "CTS", "Clear to Send"},
    {TIOCM_DSR, "DSR", "Data Set Ready"},
    {TIOCM_CD, "DCD", "Data Carrier Detect"},
    {TIOCM_RI, "RI", "Ring Indicator"},
}};

constexpr int kDisc = 10;    // diameter of a lamp, pixels
constexpr int kLabelGap = 2; // between disc and label
constexpr int kLabelPixels = 9;

const char *const kUnknownReason = "unknown (no modem lines on this port, or port closed)";

bool validIndex(int index) {
  return index >= 0 && index < LineLamps::kLampCount;
}

} // namespace

LineLamps::LineLamps(QWidget *parent) : QWidget(parent) {
  QFont f = font();
  f.setPixelSize(kLabelPixels);
  f.setBold(true);
  setFont(f);
  setToolTip(QString("Device modem lines: ") + kUnknownReason);
}

bool LineLamps::isLit(int index) const {
  return isKnown() && validIndex(index) && (m_lines & kLamps[index].bit) != 0;
}

QString LineLamps::lampName(int index) {
  return validIndex(index) ? QString::fromLatin1(kLamps[index].name) : QString();
}

QString LineLamps::lampToolTip(int index) const {
  if (!validIndex(index))
    return toolTip();
  const QString line = QString("%1 (%2)").arg(kLamps[index].name, kLamps[index].meaning);
  if (!isKnown())
    return line + ": " + kUnknownReason;
  return line + (isLit(index) ? ": asserted" : ": not asserted");
}

QRect LineLamps::cell(int index) const {
  // Integer division leaves the remainder unused on the right: at width 160 each cell is 26 wide,
  // so x from 156 to 159 is in no cell and lampAt returns -1 there.
  const int width = this->width() / kLampCount;
  return QRect(index * width, 0, width, height());
}

QRect LineLamps::lampRect(int index) const {
  const QRect c = cell(index);
  // The disc is centred in its cell and sits 2 pixels below the top, the same margin sizeHint
  // counts.
  return QRect(c.left() + (c.width() - kDisc) / 2, 2, kDisc, kDisc);
}

int LineLamps::lampAt(const QPoint &pos) const {
  for (int i = 0; i < kLampCount; ++i) {
    if (cell(i).contains(pos))
      return i;
  }
  return -1;
}

QSize LineLamps::sizeHint() const {
  // 2 + 10 + 2 + 9 + 3 gives a height of 26, with 26 pixels per lamp, so the hint is 156 by 26.
  return QSize(kLampCount * 26, 2 + kDisc + kLabelGap + kLabelPixels + 3);
}

void LineLamps::setLines(int lines) {
  // Any negative value is a port whose lines cannot be read.
  const int state = lines < 0 ? kUnknown : lines;
  // With an unchanged value, the tooltip is not reset and the widget is not repainted.
  if (state == m_lines)
    return;
  m_lines = state;
  setToolTip(isKnown() ? QString("Device modem lines")
                       : QString("Device modem lines: ") + kUnknownReason);
  update();
}

bool LineLamps::event(QEvent *event) {
  if (event->type() != QEvent::ToolTip)
    return QWidget::event(event);
  auto *help = static_cast<QHelpEvent *>(event);
  const int index = lampAt(help->pos());
  if (index < 0) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // Passing the cell lets Qt hide the tip once the mouse leaves that lamp.
  QToolTip::showText(help->globalPos(), lampToolTip(index), this, cell(index));
  return true;
}

void LineLamps::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < kLampCount; ++i) {
    const QRect disc = lampRect(i);
    if (!isKnown()) {
      // Hollow: nothing is claimed about the line.
      painter.setPen(QPen(unknownColour(), 1.5));
      painter.setBrush(Qt::NoBrush);
      // Insetting by half the pen width keeps the whole stroke inside the disc's rectangle.
      painter.drawEllipse(QRectF(disc).adjusted(0.75, 0.75, -0.75, -0.75));
    } else {
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(isLit(i) ? litColour() : darkColour());
      painter.drawEllipse(QRectF(disc).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const QRect c = cell(i);
    // disc.bottom() is 11 (2 + 10 - 1), so the label begins at y 14 and runs to the cell's bottom.
    const QRect label(c.left(), disc.bottom() + 1 + kLabelGap, c.width(),
                      c.height() - disc.bottom() - 1 - kLabelGap);
    painter.setPen(isKnown() ? QColor(Qt::white) : unknownColour());
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, kLamps[i].name);
  }
}
