#include "desktop/Desktop.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "browsercfg/qt/BrowsersPage.h"
#include "browsercfg/qt/WarningDialog.h"
#include "cleaner/AutoCleanWorker.h"
#include "cleaner/qt/OnlinePrivacyPage.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/Startup.h"
#include "desktop/HelpPage.h"
#include "desktop/Look.h"
#include "desktop/MainWindow.h"
#include "desktop/OptionsPage.h"
#include "desktop/SignalNotifier.h"
#include "desktop/TrayIcon.h"
#include "desktop/UserGuide.h"
#include "platform/base/Prefix.h"
#include "platform/instance/NamedMutex.h"
#include "platform/instance/WindowFinder.h"
#include "protection/AutomaticMode.h"
#include "protection/ProtectionController.h"
#include "protection/ProtectionOwner.h"
#include "protection/Repair.h"
#include "protection/qt/AutomaticHomePage.h"
#include "protection/qt/ManualHomePage.h"
#include "proxylist/ListDownload.h"
#include "proxylist/ProxyRecord.h"
#include "proxylist/qt/ImportDialog.h"
#include "relay/LocalProxyRelay.h"
#include "tester/qt/ProxyDriverPage.h"
#include "tester/qt/ProxyTestWindow.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/MessageBoxSink.h"
#include "ui/qt/Text.h"
#include "update/qt/UpdateDialog.h"

namespace cl::desktop {

namespace {

// The toolkit ends the process with exit() when the display connection breaks (a logout, the
// X server or the compositor gone), past every event of ours; the warning it prints just
// before is the last moment at which the program still works (exit() tears the per-thread
// caches down before any handler of its own would run).
Desktop* liveDesktop = nullptr;
QtMessageHandler toolkitHandler = nullptr;
void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

// The sidebar's icons, in the pages' order.
constexpr const char* kPageIcons[6] = {
    ":/cloakline/nav-home.svg",     ":/cloakline/nav-driver.svg",  ":/cloakline/nav-privacy.svg",
    ":/cloakline/nav-browsers.svg", ":/cloakline/nav-options.svg", ":/cloakline/nav-help.svg"};

}  // namespace

Desktop::Desktop() : Desktop(Options{}) {}

namespace {
void onToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // "The X11 connection broke (error 1). Did the X11 server die?", "The Wayland connection
    // broke. Did the Wayland compositor die?"
    if (liveDesktop && type == QtWarningMsg && text.contains(QLatin1String("connection broke")))
        liveDesktop->endProtection(true);
    if (toolkitHandler)
        toolkitHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}
}  // namespace

Desktop::Desktop(Options options) : opts_(options) {
    relay_ = std::make_unique<relay::LocalProxyRelay>();
    messages_ = std::make_unique<ui::MessageBoxSink>();
    controller_ = std::make_unique<protection::ProtectionController>(*relay_, *messages_);
    regeneration_ = std::make_unique<proxylist::RegenerationWorker>();
    autoClean_ = std::make_unique<cleaner::AutoCleanWorker>();
    if (opts_.autoClean) autoClean_->start();

    window_ = std::make_unique<MainWindow>();
    messages_->setParent(window_.get());
    tester_ = std::make_unique<tester::DialogProxyTester>(window_.get());

    std::vector<PageFactory> pages;
    auto add = [&pages](int i, std::function<QWidget*(QWidget*)> make) {
        pages.push_back({kPageNames[i], std::move(make), ui::qs(kPageIcons[i])});
    };
    add(0,
        [this](QWidget* parent) { return makeHome(protection::automaticPageAtStartup(), parent); });
    add(1, [this](QWidget* parent) -> QWidget* {
        driver_ = new tester::ProxyDriverPage({}, parent);
        driver_->setImportDialog([](QWidget* over) {
            proxylist::ImportDialog dialog(over);
            return ui::MessageBox::exec(dialog) == QDialog::Accepted;
        });
        return driver_;
    });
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
        // A new list from the server shows at once: the Home page fetches the lists again.
        connect(options_, &OptionsPage::updateFinished, this, [this] {
            if (options_ && options_->updated() && home_) home_->refreshLists();
        });
        return options_;
    });
    add(5, [](QWidget* parent) -> QWidget* {
        return new HelpPage({[] { openUserGuide(); }, {}}, parent);
    });
    window_->addPages(pages);
    showTrayState();

    connect(window_.get(), &MainWindow::exitRequested, this, &Desktop::shutdown);
    // A logout: the session manager asks to save, then quits the application; a quit that
    // comes without our shutdown still puts everything back before the loop ends.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { shutdown(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { endProtection(true); });
    liveDesktop = this;
    static const QtMessageHandler previous = qInstallMessageHandler(onToolkitMessage);
    toolkitHandler = previous;
    connect(window_.get(), &MainWindow::helpRequested, this, [] { openUserGuide(); });
    watchLists();
}

namespace {
// The server lists' write times and sizes: what changes when a download rewrites them.
std::string serverListsStamp() {
    std::string stamp;
    for (const char* file : {proxylist::kFullProxyDriverListFile, proxylist::kCLWebsiteFile}) {
        std::error_code ec;
        const std::string path = proxylist::listFilePath(file);
        const auto when = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
        const auto size = std::filesystem::file_size(path, ec);
        stamp += std::to_string(ec ? 0 : when) + "/" + std::to_string(ec ? 0 : size) + " ";
    }
    return stamp;
}
}  // namespace

void Desktop::watchLists() {
    listsStamp_ = serverListsStamp();
    // The lists are replaced whole (a rename), which the folder's watch sees.
    auto* watch = new QFileSystemWatcher(this);
    watch->addPath(
        QFileInfo(ui::qs(proxylist::listFilePath(proxylist::kCLWebsiteFile))).absolutePath());
    connect(watch, &QFileSystemWatcher::directoryChanged, this, [this] {
        const std::string stamp = serverListsStamp();
        if (stamp == listsStamp_) return;
        listsStamp_ = stamp;
        if (home_) home_->listsChanged();
        if (driver_) driver_->listsArrived();
    });
}

QWidget* Desktop::makeHome(bool automatic, QWidget* parent) {
    if (automatic) {
        protection::AutomaticMode::Options automaticOptions;
        automaticOptions.addressCheckDelay = opts_.addressCheckDelay;
        automatic_ = new protection::AutomaticHomePage(parent, automaticOptions);
        connect(automatic_, &protection::AutomaticHomePage::switchedToManual, this,
                [this] { switchHome(false); });
        connect(automatic_, &protection::AutomaticHomePage::statusChanged, this,
                &Desktop::showTrayState);
        return automatic_;
    }
    home_ = new protection::ManualHomePage(*controller_, *messages_, *tester_,
                                           {opts_.refreshLists, testedRows_}, parent);
    // The Proxy Driver's countries come from the lists this refresh brings.
    connect(home_, &protection::ManualHomePage::listsRefreshed, this, [this] {
        if (driver_ && home_) driver_->listsArrived(home_->sources().refreshFailure);
    });
    connect(home_, &protection::ManualHomePage::protectionChanged, this, [this](bool on) {
        manualVisible_.clear();  // the leak check of this state tells it anew
        (void)on;
        showTrayState();
    });
    connect(home_, &protection::ManualHomePage::leakChecked, this, [this](const QString& visible) {
        manualVisible_ = visible.toStdString();
        showTrayState();
    });
    connect(window_.get(), &MainWindow::pageShown, home_, [this](int index) {
        if (index == 0 && home_) home_->homePageShown();
    });
    connect(home_, &protection::ManualHomePage::switchToAutomaticRequested, this, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The automatic page cannot show manual protection, and the service needs the port:
        // the relay runs only while its page shows it on.
        controller_->disable();
        testedRows_ = home_->testedList().rows();
        protection::switchToAutomaticMode();
        switchHome(true);
        QApplication::restoreOverrideCursor();
    });
    return home_;
}

void Desktop::showTrayState() {
    TrayState state;
    if (automatic_) {
        using State = protection::AutomaticHomePage::Status::State;
        const auto& status = automatic_->status();
        state.mode = status.state == State::Changing ? TrayState::Mode::Changing
                     : status.state == State::On     ? TrayState::Mode::Automatic
                     : status.state == State::Failed ? TrayState::Mode::Failed
                                                     : TrayState::Mode::Off;
        state.proxy = status.proxy;
        state.visible = status.visible;
    } else if (controller_->enabled()) {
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
    if (liveDesktop == this) liveDesktop = nullptr;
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
    endProtection(false);
    regeneration_->stop();
    if (options_) options_->stopUpdate();
    if (home_) home_->stopWork();
    autoClean_->stop();
    QTimer::singleShot(opts_.exitWait, this, [this] {
        exitWaited_ = true;
        emit finished();
    });
}

void Desktop::endProtection(bool now) {
    if (protectionEnded_) {
        // A quit that cuts the shutdown's wait short (the session manager closes the windows,
        // then ends the loop) may outrun the Tunewright it started: the same word runs here, in
        // its turn after that one.
        if (now && browsersOff_ && !exitWaited_) protection::unconfigureBrowsersHere(nullptr);
        browsersOff_ = false;
        return;
    }
    protectionEnded_ = true;
    // A change still running would start the service again after the stop below.
    if (automatic_) automatic_->mode().stop();
    browsersOff_ = protection::shutdownProtection(
        *relay_, [] { protection::stopAutomaticService(); },
        now ? protection::BrowsersOff::Here : protection::BrowsersOff::Tunewright);
    if (now) browsersOff_ = false;
}

void Desktop::showRepairNotice(const protection::RepairResult& repair) {
    if (!repair.repaired) return;
    std::string text = kMsgRepairedAtStart;
    text += ".\n";
    for (const auto& line : repair.lines)
        text += "\n- " + line;
    // After the window is up, so the message stands over it.
    QTimer::singleShot(0, window_.get(), [this, text] {
        ui::MessageBox::information(window_.get(), QStringLiteral("Cloakline"), ui::qs(text));
    });
}

bool preparePrefix() {
    std::string why;
    if (core::runStartupSteps(&why)) return true;
    const QString text =
        QString(kMsgPrefixUnusable).arg(ui::qs(platform::Prefix::root()), ui::qs(why));
    std::fprintf(stderr, "cloakline: %s\n", text.toLocal8Bit().constData());
    ui::MessageBox::critical(nullptr, "Cloakline", text);
    return false;
}

bool showFirstInstance(std::chrono::milliseconds wait) {
    // The first one registers its title before it builds its window, so it answers even
    // while it is still starting.
    const auto end = std::chrono::steady_clock::now() + wait;
    do {
        if (platform::showWindow(kMainTitle)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    std::fprintf(stderr, "cloakline: %s\n", kMsgFirstInstanceSilent);
    ui::MessageBox::warning(nullptr, QStringLiteral("Cloakline"), ui::qs(kMsgFirstInstanceSilent));
    return false;
}

int runCloakline(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Cloakline");
    // The desktop entry, the icon and the metainfo share this name (packaging/).
    QGuiApplication::setDesktopFileName(QStringLiteral(CLOAKLINE_APP_ID));
    app.setQuitOnLastWindowClosed(false);  // the window lives on in the tray
    applyLook(app);
    if (!preparePrefix()) return 1;

    platform::NamedMutex guard(kMutexName);
    // Unusable, it cannot tell of a second start; the claim of protection below still keeps
    // two programs from running protection at once.
    if (!guard.valid()) std::fprintf(stderr, "cloakline: %s\n", guard.why().c_str());
    // A second program never starts beside the first.
    if (guard.alreadyExisted()) return showFirstInstance() ? 0 : 1;
    // One owner of protection in the prefix: a running `cloakline-cli protect` keeps its own,
    // and this program changes nothing.
    protection::ProtectionOwner owner("cloakline");
    if (!owner.owned()) {
        std::fprintf(stderr, "cloakline: %s\n", owner.refusal().c_str());
        ui::MessageBox::warning(nullptr, QStringLiteral("Cloakline"),
                                ui::qs("\n\n" + owner.refusal()));
        return 1;
    }
    // A second start finds the window by its title, in the tray too; before the window
    // exists the request is dropped (the window shows itself when it comes).
    Desktop* shown = nullptr;
    // A stop signal from here on (the window answers by its title from the next line) waits
    // in the notifier until the shutdown is connected to it, instead of ending the program
    // half-started.
    SignalNotifier signals_;
    platform::WindowRegistration beacon(kMainTitle, [&shown] {
        QMetaObject::invokeMethod(
            qApp,
            [&shown] {
                if (shown) shown->window().restoreFromTray();
            },
            Qt::QueuedConnection);
    });

    // A Cloakline that died while the browsers and the desktop pointed at its relay left them
    // without Internet; a running browser is asked about as Tunewright would.
    browsercfg::DialogWarningPrompt prompt;
    const auto repaired = protection::repairAfterCrash(&owner, &prompt);
    for (const auto& line : repaired.lines)
        std::fprintf(stderr, "cloakline: %s\n", line.c_str());

    installUserGuide();
    Desktop desktop;
    shown = &desktop;
    QObject::connect(&signals_, &SignalNotifier::terminationRequested, &desktop,
                     &Desktop::shutdown);
    QObject::connect(&desktop, &Desktop::finished, &app, &QApplication::quit);
    desktop.window().restoreGeometryFromSettings();
    desktop.window().show();
    desktop.showRepairNotice(repaired);
    return app.exec();
}

}  // namespace cl::desktop
