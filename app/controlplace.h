#pragma once

#include <QRect>
#include <QWidget>

// Creates a control on its parent at its place, with the object name that
// tests and style sheets find it by.
template <typename T> T *placeControl(QWidget *parent, const char *name, const QRect &place) {
  auto *control = new T(parent);
  control->setObjectName(name);
  control->setGeometry(place);
  return control;
}
