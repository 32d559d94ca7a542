/*
 * Renders an SVG resource into a transparent pixmap sized by the application's pixel ratio, so it
 * stays sharp on dense screens; the icon wraps the same pixmap.
 */
#include "svgpicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

QPixmap SvgPicture::pixmap(const QString &resource, const QSize &size) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pm(size * ratio);
  pm.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  // A resource that cannot be read leaves a transparent pixmap of the asked size.
  if (renderer.isValid()) {
    QPainter painter(&pm);
    renderer.render(&painter);
  }
  pm.setDevicePixelRatio(ratio);
  return pm;
}

QIcon SvgPicture::icon(const QString &resource, const QSize &size) {
  return QIcon(pixmap(resource, size));
}
