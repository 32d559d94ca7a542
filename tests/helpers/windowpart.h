#pragma once

// Finds a control of a window by the object name the window gave it: tests
// never reach into a window's members, so the windows keep them private.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

// The one child of `window` named `name`, of type W. A name that is missing,
// taken twice, or names a control of another type ends the run at once with
// that name: nothing a test did with a wrong control could be trusted.
template <class W> W *part(const QObject *window, const char *name) {
  if (!window)
    qFatal("no window to find %s in", name);
  const QList<QObject *> found = window->findChildren<QObject *>(QString::fromLatin1(name));
  if (found.size() != 1)
    qFatal("%s has %d controls named %s, not one", qPrintable(window->objectName()),
           int(found.size()), name);
  W *typed = qobject_cast<W *>(found.front());
  if (!typed)
    qFatal("%s in %s is a %s, not a %s", name, qPrintable(window->objectName()),
           found.front()->metaObject()->className(), W::staticMetaObject.className());
  return typed;
}

// Element `index` of a control array, named NAME_0, NAME_1, ...
template <class W> W *part(const QObject *window, const char *name, int index) {
  const QByteArray element = QByteArray(name) + '_' + QByteArray::number(index);
  return part<W>(window, element.constData());
}
