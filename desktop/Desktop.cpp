#include "desktop/Desktop.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "browsercfg/ChromiumPrefs.h"
#include "browsercfg/qt/BrowsersPage.h"
#include "cleaner/AutoCleanWorker.h"
#include "cleaner/qt/OnlinePrivacyPage.h"
#include "core/Installation.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/AutomaticHomePage.h"
#include "desktop/HelpPage.h"
#include "desktop/Look.h"
#include "desktop/MainWindow.h"
#include "desktop/OptionsPage.h"
#include "desktop/SignalNotifier.h"
#include "desktop/TrayIcon.h"
#include "desktop/UserGuide.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/instance/NamedMutex.h"
#include "platform/instance/WindowFinder.h"
#include "protection/AutomaticMode.h"
#include "protection/ProtectionController.h"
#include "proxylist/ListDownload.h"
#include "proxylist/ProxyRecord.h"
#include "proxylist/qt/ManualHomePage.h"
#include "proxylist/qt/MessageBoxSink.h"
#include "relay/LocalProxyRelay.h"
#include "tester/qt/ProxyDriverPage.h"
#include "tester/qt/ProxyTestWindow.h"
#include "ui/qt/MessageBox.h"
#include "update/qt/UpdateDialog.h"

namespace cl::desktop {

namespace {

// The sidebar's icons, in the pages' order.
constexpr const char* kPageIcons[6] = {
    ":/cloakline/nav-home.svg",     ":/cloakline/nav-driver.svg",  ":/cloakline/nav-privacy.svg",
    ":/cloakline/nav-browsers.svg", ":/cloakline/nav-options.svg", ":/cloakline/nav-help.svg"};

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

    std::vector<PageFactory> pages;
    auto add = [&pages](int i, std::function<QWidget*(QWidget*)> make) {
        pages.push_back({kPageNames[i], std::move(make), QString::fromUtf8(kPageIcons[i])});
    };
    add(0,
        [this](QWidget* parent) { return makeHome(protection::automaticPageAtStartup(), parent); });
    add(1, [](QWidget* parent) -> QWidget* { return new tester::ProxyDriverPage({}, parent); });
    add(2, [](QWidget* parent) -> QWidget* { return new cleaner::OnlinePrivacyPage(parent); });
    add(3, [this](QWidget* parent) -> QWidget* {
        browsercfg::BrowsersPage::Actions actions;
        actions.openUpdate = [this] {
            update::UpdateDialog dialog({}, window_.get());
            ui::MessageBox::exec(dialog);
        };
        return new browsercfg::BrowsersPage(std::move(actions), parent);
    });
    add(4, [this](QWidget* parent) -> QWidget* {
        options_ = new OptionsPage(
            *messages_, *regeneration_,
            [this] { return relay_->IsRunning() ? static_cast<int>(relay_->localPort()) : 0; },
            parent);
        return options_;
    });
    add(5, [](QWidget* parent) -> QWidget* {
        return new HelpPage({[] { openUserGuide(); }, {}}, parent);
    });
    window_->addPages(pages);
    showTrayState();

    connect(window_.get(), &MainWindow::exitRequested, this, &Desktop::shutdown);
    connect(window_.get(), &MainWindow::helpRequested, this, [] { openUserGuide(); });
}

QWidget* Desktop::makeHome(bool automatic, QWidget* parent) {
    if (automatic) {
        automatic_ = new AutomaticHomePage(parent);
        connect(automatic_, &AutomaticHomePage::switchedToManual, this,
                [this] { switchHome(false); });
        connect(automatic_, &AutomaticHomePage::statusChanged, this, &Desktop::showTrayState);
        return automatic_;
    }
    home_ = new proxylist::ManualHomePage(*controller_, *messages_, *tester_, {opts_.refreshLists},
                                          parent);
    connect(home_, &proxylist::ManualHomePage::protectionChanged, this, [this](bool on) {
        manualVisible_.clear();  // the leak check of this state tells it anew
        (void)on;
        showTrayState();
    });
    connect(home_, &proxylist::ManualHomePage::leakChecked, this, [this](const QString& visible) {
        manualVisible_ = visible.toStdString();
        showTrayState();
    });
    connect(window_.get(), &MainWindow::pageShown, home_, [this](int index) {
        if (index == 0 && home_) home_->homePageShown();
    });
    connect(home_, &proxylist::ManualHomePage::switchToAutomaticRequested, this, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        protection::switchToAutomaticMode();
        switchHome(true);
        QApplication::restoreOverrideCursor();
    });
    return home_;
}

void Desktop::showTrayState() {
    TrayState state;
    if (automatic_) {
        using State = AutomaticHomePage::Status::State;
        const auto& status = automatic_->status();
        state.mode = status.state == State::Changing ? TrayState::Mode::Changing
                     : status.state == State::On     ? TrayState::Mode::Automatic
                                                     : TrayState::Mode::Off;
        state.proxy = status.proxy;
        state.visible = status.visible;
    }
    // Manual protection outlives the switch to automatic mode: while it runs, it is what the
    // browsers go through.
    if (controller_->enabled() && state.mode == TrayState::Mode::Off) {
        state.mode = TrayState::Mode::Manual;
        state.proxy =
            proxylist::normalAddress(core::RegStringValue(core::settings::kProxyName).Get());
        state.visible = manualVisible_;
    }
    window_->setTrayState(state);
}

void Desktop::switchHome(bool automatic) {
    if (shuttingDown_) return;
    QWidget* fresh = makeHome(automatic, window_->stack());
    QWidget* old = window_->replacePage(0, fresh);
    if (old == home_ && automatic) home_ = nullptr;
    if (old == automatic_ && !automatic) automatic_ = nullptr;
    if (old) old->deleteLater();
    showTrayState();
}

Desktop::~Desktop() {
    if (home_) home_->stopWork();
    regeneration_->stop();
    autoClean_->stop();
}

void Desktop::shutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    // Hidden at once, so the wait below is not a frozen window.
    if (window_->isVisible()) window_->saveGeometryToSettings();
    window_->hide();
    window_->tray()->remove();
    protection::shutdownProtection(*relay_, [] { protection::stopAutomaticService(); });
    regeneration_->stop();
    if (options_) options_->stopUpdate();
    if (home_) home_->stopWork();
    autoClean_->stop();
    QTimer::singleShot(opts_.exitWait, this, [this] { emit finished(); });
}

int runCloakline(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Cloakline");
    app.setQuitOnLastWindowClosed(false);  // the window lives on in the tray
    applyLook(app);
    if (!core::ensureInstalled()) return 1;
    // A Cloakline that died while the desktop pointed at its relay left it without Internet;
    // the Chromium family's WebRTC, which goes with the desktop, gets the user's value back.
    if (!platform::desktopproxy::repairIfOrphaned().empty())
        browsercfg::UnconfigureChromiumFamily();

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
    desktop.window().restoreGeometryFromSettings();
    desktop.window().show();
    return app.exec();
}

}  // namespace cl::desktop
