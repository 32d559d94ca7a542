#pragma once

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

  // A message box with an OK button only.
  static void message(QWidget *parent, const QString &title, const QString &text);
  // The typed text, or nullopt when the box was cancelled.
  static std::optional<QString> input(QWidget *parent, const QString &title, const QString &prompt,
                                      const QString &defaultText);

  // An empty handler restores the real box for that kind.
  static void setMessageHandler(MessageHandler handler);
  static void setInputHandler(InputHandler handler);
  // Back to the real boxes for both kinds.
  static void reset();
};
