/*
 * Paints the bar itself in flat palette colours, taking every rectangle from the current style so
 * its geometry matches the style's. paintEvent records the slider rectangle it drew, and
 * sliderChange compares the slider's current rectangle with it to skip repaints when only the
 * range or value moved. The opaque-paint attribute is set at construction and set again after each
 * polish or style change.
 */
#include "flatscrollbar.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionSlider>

FlatScrollBar::FlatScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool FlatScrollBar::event(QEvent *event) {
  const bool handled = QScrollBar::event(event);
  // A style polishes a widget before it is first shown, and again when the
  // style changes; either may have cleared the attribute.
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
    setAttribute(Qt::WA_OpaquePaintEvent);
  return handled;
}

QRect FlatScrollBar::sliderShown() const {
  // With the bar disabled or an empty range (maximum not above minimum) no slider is shown: the
  // result is an empty rect, and paintEvent then fills only the groove.
  if (!isEnabled() || maximum() <= minimum())
    return {};
  QStyleOptionSlider option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void FlatScrollBar::sliderChange(SliderChange change) {
  // Not calling the base class skips the repaint it would schedule. An orientation change always
  // goes through, since the arrows are chosen by orientation; before the first paint there is
  // nothing to compare with.
  if (change != SliderOrientationChange && m_painted && sliderShown() == m_paintedSlider)
    return;
  QScrollBar::sliderChange(change);
}

void FlatScrollBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  const auto part = [&](QStyle::SubControl control) {
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
  };
  const QPalette &colours = palette();
  // Filling the whole rect first keeps the opaque-paint promise that every pixel is covered.
  painter.fillRect(rect(), colours.color(QPalette::Midlight));
  m_paintedSlider = sliderShown();
  m_painted = true;
  if (!m_paintedSlider.isEmpty())
    painter.fillRect(m_paintedSlider, colours.color(QPalette::Mid));
  const struct {
    QStyle::SubControl button;
    QStyle::PrimitiveElement arrow;
  } ends[] = {{QStyle::SC_ScrollBarSubLine, orientation() == Qt::Vertical
                                                ? QStyle::PE_IndicatorArrowUp
                                                : QStyle::PE_IndicatorArrowLeft},
              {QStyle::SC_ScrollBarAddLine, orientation() == Qt::Vertical
                                                ? QStyle::PE_IndicatorArrowDown
                                                : QStyle::PE_IndicatorArrowRight}};
  for (const auto &end : ends) {
    const QRect button = part(end.button);
    painter.fillRect(button, colours.color(QPalette::Button));
    // The arrow is small, so the style draws it directly.
    QStyleOption arrow(option);
    arrow.rect = button.adjusted(3, 3, -3, -3);
    style()->drawPrimitive(end.arrow, &arrow, &painter, this);
  }
}
