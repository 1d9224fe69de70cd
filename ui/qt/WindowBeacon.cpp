#include "ui/qt/WindowBeacon.h"

#include <QEvent>
#include <QMetaObject>

namespace cl::ui {

WindowBeacon::WindowBeacon(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    if (window->isVisible()) startRegistration();
}

void WindowBeacon::startRegistration() {
    // The request arrives on the registration's thread; the window is raised on ours.
    registration_ = std::make_unique<platform::WindowRegistration>(
        window_->windowTitle().toStdString(), [this] {
            QMetaObject::invokeMethod(this, &WindowBeacon::bringForward, Qt::QueuedConnection);
        });
}

WindowBeacon::~WindowBeacon() {
    registration_.reset();
}

bool WindowBeacon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Show && !registration_) {
            startRegistration();
        } else if (event->type() == QEvent::Hide && !window_->isMinimized()) {
            // A minimised window is still there to be brought forward.
            registration_.reset();
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowBeacon::bringForward() {
    if (!window_) return;
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
    emit broughtForward();
}

}  // namespace cl::ui
