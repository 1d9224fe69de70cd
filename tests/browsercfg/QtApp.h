// One QApplication on the offscreen platform for the widget tests of this folder.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace cl::test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "browsercfg-test";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's own statics may already be gone when static objects are torn down.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace cl::test
