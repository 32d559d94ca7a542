#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <optional>

class QWidget;

// The window manager draws a window's frame after the window is shown and may
// change it at any time (another theme, a state with thinner borders). Qt
// tells a widget when its client area moves or resizes, but not when the
// frame around it changes, and a widget keeps the frame it saw at its last
// move. This reads frames fresh from the window system and reports every
// property change of the watched windows on X, where frame sizes are
// published as a property.
//
// Qt also gives a window the state that the program asked for at once, long
// before the window manager has done it; this keeps, for each watched window,
// the maximized and full-screen state as the window manager last published
// it.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
public:
  explicit FrameWatch(QObject *parent = nullptr);

  void watch(QWidget *window);
  // No more reports, whatever happens to the windows.
  void stop();

  // The frame around a window as the window system has it now; none before
  // the window exists.
  static QMargins margins(const QWidget *window);
  // The window with its frame, in screen coordinates.
  static QRect outer(const QWidget *window);
  // Puts the outer top left corner of the window at `topLeft`, leaving its
  // size to the window system.
  static void moveOuterTo(QWidget *window, QPoint topLeft);

  // Qt::WindowMaximized and Qt::WindowFullScreen as the window manager last
  // published them for a watched window; none while it has published
  // nothing, as without a window manager or off X.
  std::optional<Qt::WindowStates> publishedStates(const QWidget *window) const;

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
  void propertyChanged();
  // The window manager published a watched window's state anew.
  void statesPublished(QWidget *window, Qt::WindowStates states);

private:
  void readStates(QWidget *window);

  QList<QPointer<QWidget>> m_windows;
  QHash<const QWidget *, Qt::WindowStates> m_published;
  bool m_installed = false;
};
