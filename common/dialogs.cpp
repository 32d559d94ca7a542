#include "dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

Dialogs::MessageHandler &messageHandler() {
  static Dialogs::MessageHandler handler;
  return handler;
}

Dialogs::InputHandler &inputHandler() {
  static Dialogs::InputHandler handler;
  return handler;
}

} // namespace

void Dialogs::message(QWidget *parent, const QString &title, const QString &text) {
  if (messageHandler()) {
    messageHandler()(parent, title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

std::optional<QString> Dialogs::input(QWidget *parent, const QString &title, const QString &prompt,
                                      const QString &defaultText) {
  if (inputHandler())
    return inputHandler()(parent, title, prompt, defaultText);
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
  if (!ok)
    return std::nullopt;
  return text;
}

void Dialogs::setMessageHandler(MessageHandler handler) {
  messageHandler() = std::move(handler);
}

void Dialogs::setInputHandler(InputHandler handler) {
  inputHandler() = std::move(handler);
}

void Dialogs::reset() {
  messageHandler() = nullptr;
  inputHandler() = nullptr;
}
