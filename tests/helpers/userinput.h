#pragma once

// Input as a user gives it: a click lands on the widget under the pointer and
// may move the focus there; keys go to whatever widget has the focus. Tests
// that use these never hand events to an inner widget (a combo box's line
// edit) that the window system would never address.

#include "waitfor.h"

#include <QApplication>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>

namespace UserInput {

// Makes the widget's window the active one, as a click on it would.
inline bool activateWindowOf(QWidget *widget) {
  QWidget *window = widget->window();
  if (!window->isActiveWindow())
    window->activateWindow();
  return waitFor([window] { return window->isActiveWindow(); });
}

// Clicks at a point of the widget (its centre by default). The press goes to
// the deepest visible child at that point, as the window system delivers it.
inline void click(QWidget *widget, QPoint at = QPoint(-1, -1),
                  Qt::MouseButton button = Qt::LeftButton) {
  if (at == QPoint(-1, -1))
    at = widget->rect().center();
  activateWindowOf(widget);
  QWidget *window = widget->window();
  const QPoint inWindow = widget->mapTo(window, at);
  QWidget *target = window->childAt(inWindow);
  if (!target)
    target = window;
  QTest::mouseClick(target, button, Qt::NoModifier, target->mapFrom(window, inWindow));
}

// The widget that keys reach now; null when no window of the program is active.
inline QWidget *keyTarget() {
  return QApplication::focusWidget();
}

// Types the text into the focus widget, one key per character.
inline void type(const QString &text) {
  for (QChar ch : text) {
    if (QWidget *target = keyTarget())
      QTest::keyClicks(target, QString(ch));
  }
}

inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  if (QWidget *target = keyTarget())
    QTest::keyClick(target, key, modifiers);
}

// Everything in the focused box selected from its end to its start, then
// erased: keys that type no character, so that no box's key rules refuse them.
// The keys with Control reach the ends of a many-line text, the ones without
// the ends of a one-line box.
inline void eraseAll() {
  press(Qt::Key_End, Qt::ControlModifier);
  press(Qt::Key_End);
  press(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
  press(Qt::Key_Home, Qt::ShiftModifier);
  press(Qt::Key_Backspace);
}

// A click into the box, then its whole text replaced by typing.
inline void typeOver(QWidget *box, const QString &text) {
  click(box);
  eraseAll();
  type(text);
}

} // namespace UserInput
