/*
 * Queues f on the receiver's thread; the lambda shares the alive flag and tests it when it runs,
 * not when it is posted.
 */
#include "ui/qt/AliveGuard.h"

#include <QMetaObject>
#include <QObject>

namespace cl::ui {

void AliveGuard::post(QObject* receiver, std::function<void()> f) const {
    QMetaObject::invokeMethod(
        receiver,
        [alive = alive_, f = std::move(f)] {
            if (*alive) f();
        },
        Qt::QueuedConnection);
}

}  // namespace cl::ui
