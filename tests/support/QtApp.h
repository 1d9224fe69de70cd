// One QApplication on the offscreen platform for every widget test, and what a hover shows.
#pragma once

#include <QApplication>
#include <QHelpEvent>
#include <QString>
#include <QToolTip>
#include <QWidget>

#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/qt/MessageBox.h"

namespace cl::test {

namespace detail {
inline QtMessageHandler qtHandler = nullptr;

// A modal window the test left unanswered fails the test that opened it; every message still
// goes to Qt's own handler.
inline void failOnUnansweredWindow(QtMsgType type, const QMessageLogContext& context,
                                   const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String(ui::kUnansweredWindow)))
        ADD_FAILURE() << text.toStdString();
    if (qtHandler) qtHandler(type, context, text);
}
}  // namespace detail

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "cloakline-test";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's own statics may already be gone when static objects are torn down.
    static QApplication* app = [] {
        detail::qtHandler = qInstallMessageHandler(detail::failOnUnansweredWindow);
        return new QApplication(argc, argv);
    }();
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
