#pragma once

#include <QLabel>

// A picture that answers clicks, double-clicks and mouse moves, as the
// windows' clickable pictures need.
class ClickLabel : public QLabel {
  Q_OBJECT
public:
  explicit ClickLabel(QWidget *parent = nullptr) : QLabel(parent) {}
  // Shows an SVG resource drawn at the given pixel size.
  void setSvg(const QString &resource, const QSize &size);

signals:
  void clicked();
  void doubleClicked();
  void mouseMoved();

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
};
