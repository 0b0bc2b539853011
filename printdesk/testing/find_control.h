// Test support: a named control of a window; a missing one ends the test run,
// since every later step would only fail on it.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace printdesk::testing {

template <class T>
T* FindControl(const QObject* window, const char* name) {
  T* control = window->findChild<T*>(QString::fromLatin1(name));
  if (!control) qFatal("no control %s", name);
  return control;
}

}  // namespace printdesk::testing
