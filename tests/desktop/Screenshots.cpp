// cloakline-screenshots DIR SUFFIX: renders every page and dialog of the desktop program to
// DIR/<name>-SUFFIX.png, so the look can be reviewed (scripts/screenshots runs it under Xvfb
// at 100% and 200% scale). Run it with its own CLOAKLINE_PREFIX and HOME: it writes demo
// lists and settings there.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <string>

#include "cleaner/qt/CleanPreviewDialog.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/ServiceProgress.h"
#include "core/Settings.h"
#include "desktop/Desktop.h"
#include "desktop/HintDialog.h"
#include "desktop/Look.h"
#include "desktop/MainWindow.h"
#include "desktop/OptionsModel.h"
#include "desktop/TrayIcon.h"
#include "platform/base/AtomicFile.h"
#include "protection/AutomaticMode.h"
#include "protection/ProtectionController.h"
#include "protection/qt/AddProxyDialog.h"
#include "protection/qt/AutomaticHomePage.h"
#include "protection/qt/ManualHomePage.h"
#include "proxylist/ListFiles.h"
#include "proxylist/qt/ImportDialog.h"
#include "tester/ProxyDriverModel.h"
#include "tester/qt/DriverTableModel.h"
#include "tester/qt/ProxyDriverPage.h"
#include "tester/qt/ProxyTestWindow.h"
#include "tests/support/Net.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/MessageBoxSink.h"
#include "update/qt/UpdateDialog.h"

namespace {

namespace st = cl::core::settings;
// Both are set once from argv in main before the first save.
QString outDir, suffix;

// Pumps events for at least ms milliseconds, with each pass bounded to 20 ms, so pending layouts,
// timers and repaints land before a grab.
void settle(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Every grab first settles 150 ms. With name "dialog-import" and suffix "200", the file is
// DIR/dialog-import-200.png. The path is printed even when writing failed, after the error on
// stderr.
void save(QWidget* w, const QString& name) {
    settle();
    const QString path = outDir + "/" + name + "-" + suffix + ".png";
    if (!w->grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::printf("%s\n", qPrintable(path));
}

// The same six records go to both list files, each followed by "<br />\r\n". Three of them go to
// the user's own list. This is run again after the unreachable-server shots to restore the lists.
void demoLists() {
    using namespace cl::proxylist;
    std::string records;
    const char* rows[] = {"192.0.2.10:8080->United States (anonymous) <supports POST>",
                          "192.0.2.11:3128->Germany (high-anonymous) ",
                          "198.51.100.20:80->Netherlands <supports POST>",
                          "198.51.100.21:8000->Japan (anonymous) ",
                          "203.0.113.30:8080->Brazil (high-anonymous) <supports POST>",
                          "203.0.113.31:3128->Canada "};
    for (const char* r : rows)
        records += std::string(r) + "<br />\r\n";
    cl::platform::writeFileAtomic(listFilePath(kCLWebsiteFile), records);
    cl::platform::writeFileAtomic(listFilePath(kAllProxiesFile), records);
    writeMyProxies({{"192.0.2.10:8080", "United States", "", ""},
                    {"198.51.100.20:80", "Netherlands", "", ""},
                    {"203.0.113.30:8080", "Brazil", "", ""}});
    cl::core::RegDwordValue(st::kCLWebsite).Set(1);
    cl::core::RegDwordValue(st::kAutoTimer).Set(10);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cloakline-screenshots DIR SUFFIX\n");
        return 2;
    }
    QApplication app(argc, argv);
    cl::desktop::applyLook(app);
    outDir = argv[1];
    suffix = argv[2];
    QDir().mkpath(outDir);
    if (!cl::core::ensureInstalled()) return 1;
    // The pages as they look once the first-run panels are closed; the panels come below.
    cl::core::RegDwordValue(st::kFirstRunPage1).Set(0);
    cl::core::RegDwordValue(st::kFirstRunPage2).Set(0);
    demoLists();
    // A free port, so enabling on the Home page can start the relay.
    cl::core::RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(cl::test::freePort()));

    cl::desktop::Desktop desktop({std::chrono::milliseconds(0), false, false});
    auto& window = desktop.window();
    window.restoreGeometryFromSettings();
    window.show();
    settle(400);
    // File names are 1-based, with spaces turned into dashes: the second page, named for example
    // "Proxy Driver", gives page2-Proxy-Driver.
    for (int i = 0; i < window.stack()->count(); ++i) {
        window.showPage(i);
        QString name = cl::desktop::kPageNames[i];
        save(&window, "page" + QString::number(i + 1) + "-" + name.replace(' ', '-'));
    }

    // Proxy Driver with results: every column at the default size.
    if (auto* driver = qobject_cast<cl::tester::ProxyDriverPage*>(window.page(1))) {
        window.showPage(1);
        driver->tableModel()->sync(
            {{"100", "192.0.2.10:8080", "United States (anonymous) <supports POST>", "Tested",
              "100", "Yes", "412.35 millisecs", "38.20 KB/s", "Yes"},
             {"100", "198.51.100.20:80", "Netherlands", "Failed", "100", "No", "N / A", "N / A",
              "N / A"},
             {"60", "203.0.113.30:8080", "Brazil (high-anonymous) <supports POST>", "Running", "60",
              "Yes", "1873.02 millisecs", "", ""}});
        save(&window, "page2-Proxy-Driver-results");
        driver->tableModel()->sync({});
    }

    // Home with protection on.
    window.showPage(0);
    auto* home = desktop.homePage();
    home->proxyCombo()->setEditText("192.0.2.10:8080->United States (anonymous) <supports POST>");
    // refreshView redraws the page from the controller state after both the toggle and the
    // disable.
    desktop.controller().toggle(home->proxyCombo()->currentText().toStdString());
    home->refreshView();
    save(&window, "page1-Home-enabled");
    desktop.controller().disable();
    home->refreshView();

    // Small window: the layouts must still fit.
    window.resize(window.minimumSizeHint());
    save(&window, "page1-Home-smallest");
    window.resize(window.sizeHint().expandedTo(
        QSize(cl::desktop::kDefaultWidth, cl::desktop::kDefaultHeight)));

    // The maker's server out of reach and no list of it: the Home page and the Proxy Driver
    // say so where the lists show.
    {
        // Nothing listens on a fresh free loopback port, and both list files are removed, so the
        // refresh cannot load any list. The loop waits at most 20 s for it to stop being busy.
        cl::core::RegStringValue(st::kServerHost)
            .Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
        using namespace cl::proxylist;
        for (const char* file : {kCLWebsiteFile, kAllProxiesFile})
            std::remove(listFilePath(file).c_str());
        window.showPage(0);
        home->matching().setEditText("");  // as on a first start
        home->refreshLists();
        QElapsedTimer t;
        t.start();
        while (home->busy() && t.elapsed() < 20000)
            settle(100);
        save(&window, "page1-Home-server-out-of-reach");
        window.showPage(1);
        save(&window, "page2-Proxy-Driver-server-out-of-reach");
        // The lists are restored, and the page is told about it so later shots show them again.
        demoLists();
        window.showPage(0);
        home->listsChanged();
    }

    // The first-run panel.
    cl::core::RegDwordValue(st::kFirstRunPage1).Set(1);
    cl::core::RegStringValue(st::kLastMode).Set("Manual");
    cl::ui::MessageBoxSink sink;
    cl::tester::DialogProxyTester tester;
    {
        cl::protection::ManualHomePage first(desktop.controller(), sink, tester, {false, {}});
        first.resize(window.stack()->size());
        first.show();
        save(&first, "home-first-run");
    }
    cl::core::RegDwordValue(st::kFirstRunPage2).Set(1);
    {
        cl::tester::ProxyDriverPage first;
        first.resize(window.stack()->size());
        first.show();
        save(&first, "driver-first-run");
    }

    // Dialogs.
    {
        cl::desktop::HintDialog hint;
        hint.show();
        save(&hint, "dialog-tray-hint");
    }
    {
        // A message of each kind, through the one modal function as the program shows them.
        using cl::ui::MessageBox;
        // Installs a handler for the next message box: it saves the dialog and answers Ok, so the
        // modal call returns without input.
        auto grab = [](const char* name) {
            MessageBox::setNextHandler([name](QDialog& d) {
                save(&d, name);
                return static_cast<int>(QMessageBox::Ok);
            });
        };
        const QString caption = cl::ui::kMessageCaption;
        grab("dialog-message-error");
        MessageBox::critical(&window, caption, cl::protection::kMsgCannotStart);
        grab("dialog-message-warning");
        MessageBox::warning(&window, caption, cl::protection::kMsgSelectProxy);
        grab("dialog-message-notice");
        MessageBox::information(&window, caption, cl::desktop::kMsgPortAvailable);
        auto* driver = qobject_cast<cl::tester::ProxyDriverPage*>(window.page(1));
        if (driver) {
            // The question is answered Rejected.
            MessageBox::setNextHandler([](QDialog& d) {
                save(&d, "dialog-message-question");
                return static_cast<int>(QDialog::Rejected);
            });
            driver->askUnsaved(cl::tester::kMsgUnsaved);
        }
    }
    {
        cl::protection::AddProxyDialog add({});
        add.field()->setText("12.12.12.12:80");
        add.show();
        save(&add, "dialog-add-proxy");
    }
    {
        // A proxy that is not there: the window shows its failure rows.
        cl::tester::ProxyTestWindow test("127.0.0.1:" + std::to_string(cl::test::freePort()));
        test.show();
        QElapsedTimer t;
        t.start();
        settle(300);
        while (test.model().running() && t.elapsed() < 20000)
            settle(100);
        save(&test, "dialog-proxy-test");
    }
    {
        cl::proxylist::ImportDialog import;
        import.show();
        save(&import, "dialog-import");
    }
    {
        using cl::cleaner::Trace;
        // count, browser and profile default to 0 and empty strings for the entries that do not
        // use them.
        const auto trace = [](Trace::Kind kind, const char* name, int task, std::uint64_t count = 0,
                              const char* browser = "", const char* profile = "") {
            return Trace{kind, name, task, count, browser, profile};
        };
        std::vector<Trace> traces = {
            trace(Trace::Kind::HistoryPage, "http://example.com/", 0),
            trace(Trace::Kind::File, "/home/user/.cloakline/History/index.dat", 0),
            trace(Trace::Kind::CacheEntry, "http://example.com/logo.png", 2),
            trace(Trace::Kind::CacheEntry, "Cookie:user@example.com/", 3),
            trace(Trace::Kind::BrowserData, "history entries", 0, 214, "Chromium", "Default"),
            trace(Trace::Kind::BrowserData, "cache", 2, 48812032, "Chromium", "Default"),
            trace(Trace::Kind::BrowserData, "cookies", 3, 57, "Chromium", "Default"),
            trace(Trace::Kind::BrowserSkip, "close Firefox to clean it", -1, 0, "Firefox",
                  "default-release")};
        cl::cleaner::CleanPreviewDialog preview(traces);
        preview.list()->expandAll();
        preview.show();
        save(&preview, "dialog-clean-preview");
    }
    {
        // No server answers here: the dialog shows the failed check.
        cl::update::UpdateDialog update([](const char*) {});
        update.show();
        QElapsedTimer t;
        t.start();
        // Waits while the check is busy, but at least 300 ms, with no upper bound. After reject,
        // it waits again until the dialog is idle before leaving the scope.
        while (update.busy() || t.elapsed() < 300)
            settle(100);
        save(&update, "dialog-update");
        update.reject();
        while (update.busy())
            settle(100);
    }
    {
        cl::protection::AutomaticHomePage automatic;
        automatic.resize(window.stack()->size());
        automatic.show();
        QElapsedTimer t;
        t.start();
        while (automatic.working() && t.elapsed() < 20000)
            settle(100);
        save(&automatic, "page1-Home-automatic");

        // During a change: the service's progress as it publishes it.
        cl::core::RegDwordValue(st::kTimeOut).Set(60);
        cl::core::RegDwordValue(st::kRetry).Set(0);
        automatic.changeButton()->click();
        cl::core::ServiceProgress p;
        p.phase = cl::core::ServiceProgress::Phase::Testing;
        p.total = 40;
        p.tested = 12;
        p.passed = 3;
        p.trying = "192.0.2.44:3128";
        cl::core::writeServiceProgress(p);
        settle(600);
        save(&automatic, "page1-Home-automatic-changing");
    }
    {
        // A change that failed, with the service's reason.
        cl::core::RegDwordValue(st::kTimeOut).Set(0);
        cl::protection::AutomaticHomePage automatic;
        automatic.resize(window.stack()->size());
        automatic.show();
        QElapsedTimer t;
        t.start();
        while (automatic.working() && t.elapsed() < 20000)
            settle(100);
        cl::core::ServiceProgress p;
        p.phase = cl::core::ServiceProgress::Phase::Failed;
        p.total = 40;
        p.tested = 40;
        p.reason = "no proxy passed: every exit was your own address";
        cl::core::writeServiceProgress(p);
        automatic.changeButton()->click();
        t.restart();
        while ((automatic.mode().running() || !automatic.changeButton()->isEnabled()) &&
               t.elapsed() < 60000)
            settle(100);
        save(&automatic, "page1-Home-automatic-failed");
        cl::protection::stopAutomaticService();
    }
    {
        // Popped up at a fixed point, grabbed, then hidden.
        QMenu* menu = window.tray()->menu();
        menu->popup(QPoint(100, 100));
        save(menu, "tray-menu");
        menu->hide();
    }
    // Clears any flag or relay left behind by the runs above.
    desktop.controller().disable();
    return 0;
}
