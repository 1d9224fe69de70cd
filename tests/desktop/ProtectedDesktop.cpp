// A desktop program that protects from its start, for the session-end tests: the Desktop with
// manual protection enabled through the given proxy ("enabled" on stdout once on), on whatever
// display the environment names. SIGUSR1 quits the application without the shutdown, as the
// session manager's last word does.
#include <QApplication>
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
void onQuitSignal(int) {
    const char c = 'q';
    (void)!::write(quitPipe[1], &c, 1);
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
    ::signal(SIGUSR1, onQuitSignal);
    QSocketNotifier quit(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });

    // As the program: one owner of protection in the prefix.
    cl::protection::ProtectionOwner owner("cloakline");
    if (!owner.owned()) return 1;
    cl::desktop::Desktop::Options options;
    options.autoClean = false;
    options.refreshLists = false;
    cl::desktop::Desktop desktop(options);
    desktop.window().show();
    if (!desktop.controller().toggle(argv[1])) return 1;
    std::printf("enabled\n");
    std::fflush(stdout);
    return app.exec();
}
