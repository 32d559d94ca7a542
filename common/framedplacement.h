#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Puts a window's outer corner, its frame included, at a place. Before a
// window shows, Qt knows no frame and places the client area; the window
// manager then draws its title bar above that, over whatever the place was
// chosen to leave in sight. This moves the window once, as soon as the
// window manager has framed it, and then leaves it to the user.
class FramedPlacement : public QObject {
  Q_OBJECT
public:
  FramedPlacement(QWidget *window, QPoint outerCorner);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *m_window;
  QPoint m_corner;
};
