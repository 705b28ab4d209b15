// Counts the paints of the widget it is installed on (installEventFilter).
#pragma once

#include <QEvent>
#include <QObject>

namespace quillax::testing {

class PaintCounter : public QObject {
 public:
  int paints = 0;

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(object, event);
  }
};

}  // namespace quillax::testing
