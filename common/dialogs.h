#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Every modal message box and input box of the program goes through here, so
// that tests can answer them instead of a user. Without a handler the real
// boxes are shown.
class Dialogs {
public:
  using MessageHandler =
      std::function<void(QWidget *parent, const QString &title, const QString &text)>;
  using InputHandler = std::function<std::optional<QString>(
      QWidget *parent, const QString &title, const QString &prompt, const QString &defaultText)>;

  // A message box with an OK button only. Qt centres it over its parent; given
  // an area of the screen (global coordinates), it goes beside that area
  // instead, so that what the message talks about stays in sight.
  static void message(QWidget *parent, const QString &title, const QString &text,
                      const QRect &keepInSight = QRect());
  // The typed text, or nullopt when the box was cancelled.
  static std::optional<QString> input(QWidget *parent, const QString &title, const QString &prompt,
                                      const QString &defaultText);

  // An empty handler restores the real box for that kind.
  static void setMessageHandler(MessageHandler handler);
  static void setInputHandler(InputHandler handler);
  // Back to the real boxes for both kinds.
  static void reset();
};
