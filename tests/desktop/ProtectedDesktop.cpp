// A desktop program that protects from its start, for the session-end tests: the Desktop with
// manual protection enabled through the given proxy ("enabled" on stdout once on), on whatever
// display the environment names. SIGUSR1 quits the application without the shutdown, as the
// session manager's last word does; SIGUSR2 makes the application ask for its data to be saved,
// as the session manager does first at a logout (the program then ends itself, as it does).
#include <QApplication>
#include <QMetaMethod>
#include <QSessionManager>
#include <QSocketNotifier>

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "core/Installation.h"
#include "desktop/Desktop.h"
#include "desktop/MainWindow.h"
#include "protection/ProtectionController.h"
#include "protection/ProtectionOwner.h"

namespace {
int quitPipe[2] = {-1, -1};
void onSignal(int signal) {
    const char c = signal == SIGUSR2 ? 's' : 'q';
    (void)!::write(quitPipe[1], &c, 1);
}

// The session manager's request, as the platform's session management emits it. No session
// manager can be made outside the toolkit, and the program's handler takes none: a stand-in
// that is never touched is passed.
void requestCommitData(QGuiApplication& app) {
    alignas(QSessionManager) static unsigned char standIn[sizeof(QSessionManager)];
    QMetaMethod::fromSignal(&QGuiApplication::commitDataRequest)
        .invoke(&app, Qt::DirectConnection,
                Q_ARG(QSessionManager&, *reinterpret_cast<QSessionManager*>(standIn)));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cl_test_protected_desktop PROXY\n");
        return 2;
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (!cl::core::ensureInstalled() || ::pipe(quitPipe) != 0) return 1;
    ::signal(SIGUSR1, onSignal);
    ::signal(SIGUSR2, onSignal);
    QSocketNotifier quit(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, [&app] {
        char c = 0;
        if (::read(quitPipe[0], &c, 1) == 1 && c == 's')
            requestCommitData(app);
        else
            QApplication::quit();
    });

    // As the program: one owner of protection in the prefix.
    cl::protection::ProtectionOwner owner("cloakline");
    if (!owner.owned()) return 1;
    cl::desktop::Desktop::Options options;
    options.autoClean = false;
    options.refreshLists = false;
    cl::desktop::Desktop desktop(options);
    QObject::connect(&desktop, &cl::desktop::Desktop::finished, &app, &QApplication::quit);
    desktop.window().show();
    if (!desktop.controller().toggle(argv[1])) return 1;
    std::printf("enabled\n");
    std::fflush(stdout);
    return app.exec();
}
