#include "desktop/Desktop.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "cleaner/AutoCleanWorker.h"
#include "core/Installation.h"
#include "desktop/Look.h"
#include "desktop/MainWindow.h"
#include "desktop/OptionsPage.h"
#include "desktop/SignalNotifier.h"
#include "desktop/TrayIcon.h"
#include "desktop/UserGuide.h"
#include "platform/instance/NamedMutex.h"
#include "platform/instance/WindowFinder.h"
#include "protection/ProtectionController.h"
#include "proxylist/ListDownload.h"
#include "proxylist/qt/ManualHomePage.h"
#include "proxylist/qt/MessageBoxSink.h"
#include "relay/LocalProxyRelay.h"
#include "tester/qt/ProxyTestWindow.h"

namespace cl::desktop {

namespace {

// A page still to come in a later release: its title only, so the navigation is complete.
QWidget* placeholderPage(const QString& name, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* title = new QLabel(name, page);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    title->setFont(f);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addStretch();
    return page;
}

}  // namespace

Desktop::Desktop() : Desktop(Options{}) {}

Desktop::Desktop(Options options) : opts_(options) {
    relay_ = std::make_unique<relay::LocalProxyRelay>();
    messages_ = std::make_unique<proxylist::MessageBoxSink>();
    controller_ = std::make_unique<protection::ProtectionController>(*relay_, *messages_);
    regeneration_ = std::make_unique<proxylist::RegenerationWorker>();
    autoClean_ = std::make_unique<cleaner::AutoCleanWorker>();
    if (opts_.autoClean) autoClean_->start();

    window_ = std::make_unique<MainWindow>();
    messages_->setParent(window_.get());
    tester_ = std::make_unique<tester::DialogProxyTester>(window_.get());

    // Until the automatic page exists, Home is the manual page whatever StartAutomaticMode
    // and LastMode say.
    std::vector<PageFactory> pages;
    pages.push_back({kPageNames[0], [this](QWidget* parent) -> QWidget* {
                         home_ = new proxylist::ManualHomePage(*controller_, *messages_, *tester_,
                                                               {opts_.refreshLists}, parent);
                         return home_;
                     }});
    for (int i = 1; i <= 3; ++i)
        pages.push_back({kPageNames[i], [i](QWidget* parent) -> QWidget* {
                             return placeholderPage(kPageNames[i], parent);
                         }});
    pages.push_back(
        {kPageNames[4], [this](QWidget* parent) -> QWidget* {
             options_ = new OptionsPage(
                 *messages_, *regeneration_,
                 [this] { return relay_->IsRunning() ? static_cast<int>(relay_->localPort()) : 0; },
                 parent);
             return options_;
         }});
    pages.push_back({kPageNames[5], [](QWidget* parent) -> QWidget* {
                         return placeholderPage(kPageNames[5], parent);
                     }});
    window_->addPages(pages);

    if (home_) {
        connect(home_, &proxylist::ManualHomePage::protectionChanged, window_.get(),
                &MainWindow::setProtected);
        connect(window_.get(), &MainWindow::pageShown, home_, [this](int index) {
            if (index == 0) home_->homePageShown();
        });
    }
    connect(window_.get(), &MainWindow::exitRequested, this, &Desktop::shutdown);
    connect(window_.get(), &MainWindow::helpRequested, this, [] { openUserGuide(); });
}

Desktop::~Desktop() {
    if (home_) home_->finishWork();
    regeneration_->stop();
    autoClean_->stop();
}

void Desktop::shutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    // Hidden at once, so the wait below is not a frozen window.
    window_->hide();
    window_->tray()->remove();
    protection::shutdownProtection(*relay_, {});  // no automatic-mode service yet
    regeneration_->stop();
    if (options_) options_->finishUpdate();
    if (home_) home_->finishWork();
    autoClean_->stop();
    QTimer::singleShot(opts_.exitWait, this, [this] { emit finished(); });
}

int runCloakline(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Cloakline");
    app.setQuitOnLastWindowClosed(false);  // the window lives on in the tray
    applyLook(app);
    if (!core::ensureInstalled()) return 1;

    platform::NamedMutex guard(kMutexName);
    if (guard.alreadyExisted() && platform::showWindow(kMainTitle)) return 0;

    installUserGuide();
    Desktop desktop;
    // A second start finds the window by its title, in the tray too.
    platform::WindowRegistration beacon(kMainTitle, [&desktop] {
        QMetaObject::invokeMethod(
            &desktop.window(), [&desktop] { desktop.window().restoreFromTray(); },
            Qt::QueuedConnection);
    });
    SignalNotifier signals_;
    QObject::connect(&signals_, &SignalNotifier::terminationRequested, &desktop,
                     &Desktop::shutdown);
    QObject::connect(&desktop, &Desktop::finished, &app, &QApplication::quit);
    desktop.window().resize(desktop.window().sizeHint().expandedTo(QSize(860, 640)));
    desktop.window().show();
    return app.exec();
}

}  // namespace cl::desktop
