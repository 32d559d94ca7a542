#include "dialogs.h"

#include "boxplacement.h"
#include "framedplacement.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>

namespace {

Dialogs::MessageHandler &messageHandler() {
  static Dialogs::MessageHandler handler;
  return handler;
}

Dialogs::InputHandler &inputHandler() {
  static Dialogs::InputHandler handler;
  return handler;
}

// Moves a box that is not shown yet beside the area.
void placeBeside(QWidget &box, const QRect &keepInSight) {
  // Qt would centre the box over its parent. The frame the window system adds
  // is not known before the box shows; the parent window's frame tells it.
  QWidget *parentWindow = box.parentWidget() ? box.parentWidget()->window() : nullptr;
  const QSize frame =
      parentWindow ? parentWindow->frameGeometry().size() - parentWindow->size() : QSize(0, 0);
  const QScreen *screen = parentWindow ? parentWindow->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QSize size = box.sizeHint().expandedTo(box.minimumSizeHint()) + frame;
  const QPoint corner = BoxPlacement::beside(keepInSight, size, screen->availableGeometry());
  // A moved box keeps its place when it shows; once framed, the frame's
  // corner goes there.
  box.move(corner);
  new FramedPlacement(&box, corner);
}

} // namespace

void Dialogs::message(QWidget *parent, const QString &title, const QString &text,
                      const QRect &keepInSight) {
  if (messageHandler()) {
    messageHandler()(parent, title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  if (keepInSight.isValid())
    placeBeside(box, keepInSight);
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
