/*
 * Turns presses, double-clicks and moves on a label into signals, and draws SVG resources into it.
 */
#include "clicklabel.h"

#include "svgpicture.h"

#include <QMouseEvent>

void ClickLabel::setSvg(const QString &resource, const QSize &size) {
  setPixmap(SvgPicture::pixmap(resource, size));
}

void ClickLabel::mousePressEvent(QMouseEvent *event) {
  // Only the left button emits clicked(), but every press still reaches QLabel.
  if (event->button() == Qt::LeftButton)
    emit clicked();
  QLabel::mousePressEvent(event);
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent *event) {
  emit doubleClicked();
  QLabel::mouseDoubleClickEvent(event);
}

void ClickLabel::mouseMoveEvent(QMouseEvent *event) {
  emit mouseMoved();
  QLabel::mouseMoveEvent(event);
}
