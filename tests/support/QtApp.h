// One QApplication on the offscreen platform for every widget test, and what a hover shows.
#pragma once

#include <QApplication>
#include <QHelpEvent>
#include <QString>
#include <QToolTip>
#include <QWidget>

#include <cstdlib>

namespace cl::test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "cloakline-test";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's own statics may already be gone when static objects are torn down.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The tooltip a hover over the widget shows now ("" when none shows).
inline QString shownTooltip(QWidget* widget) {
    QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(widget, &e);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

}  // namespace cl::test
