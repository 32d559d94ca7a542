#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// Draws the program's SVG artwork at the pixel sizes the windows use.
class SvgPicture {
public:
  static QPixmap pixmap(const QString &resource, const QSize &size);
  static QIcon icon(const QString &resource, const QSize &size);
};
