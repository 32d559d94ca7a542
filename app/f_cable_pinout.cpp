#include "f_cable_pinout.h"

#include "svgpicture.h"

#include <QPainter>

F_CABLE_PINOUT::F_CABLE_PINOUT(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("F_CABLE_PINOUT");
  setWindowTitle("Ostrel Serial Port Monitor Cable Pinout");
  setFixedSize(kClientWidth, kClientHeight);
  setSizeGripEnabled(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
}

void F_CABLE_PINOUT::paintEvent(QPaintEvent *event) {
  QDialog::paintEvent(event);
  // The picture is one pixel narrower than the client area; the white
  // background shows in the last column.
  static const QPixmap cable = SvgPicture::pixmap(":/img/cable.svg", {964, 663});
  QPainter painter(this);
  painter.drawPixmap(0, 0, cable);
}
