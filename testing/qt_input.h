// qt_input.h
//
// A user's clicks and key presses as Qt delivers them, sent straight to a widget (no window
// system needed). For test binaries that link Qt Widgets.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace testutil {

// A left-button press and release at the middle of `target`.
inline void SendClick(QWidget* target) {
  const QPoint at = target->rect().center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

// A press and release of `key`.
inline void SendKey(QWidget* target, Qt::Key key) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

}  // namespace testutil
