// The desktop program's window on the offscreen platform: page order, the Home page bound to
// its models, the tray and its hint, the shutdown's Tunewright words, the Options page, and
// the test window. Modal windows are answered through the one modal function.
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/Desktop.h"
#include "desktop/HintDialog.h"
#include "desktop/MainWindow.h"
#include "desktop/OptionsModel.h"
#include "desktop/OptionsPage.h"
#include "desktop/SignalNotifier.h"
#include "desktop/TrayIcon.h"
#include "desktop/UserGuide.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/UniqueFd.h"
#include "platform/inet/ConnectionOptions.h"
#include "protection/ProtectionController.h"
#include "protection/Repair.h"
#include "protection/qt/AddProxyDialog.h"
#include "protection/qt/AutomaticHomePage.h"
#include "protection/qt/ManualHomePage.h"
#include "proxylist/ListDownload.h"
#include "proxylist/ListFiles.h"
#include "proxylist/qt/ImportDialog.h"
#include "relay/LocalProxyRelay.h"
#include "tester/DriverTable.h"
#include "tester/SingleTestTask.h"
#include "tester/qt/ProxyDriverPage.h"
#include "tester/qt/ProxyTestWindow.h"
#include "tests/support/Cli.h"
#include "tests/support/Net.h"
#include "tests/support/PortProgram.h"
#include "tests/support/Process.h"
#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/WebServer.h"
#include "ui/qt/CheckListBox.h"
#include "ui/qt/MessageBox.h"

namespace {

namespace fs = std::filesystem;
namespace st = cl::core::settings;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;
using cl::desktop::Desktop;
using cl::ui::MessageBox;

// Three records in the server list's format, address then "->" and the country with its flags.
// SetUp joins them with "<br />\r\n" into the website list file. With Anonymous ticked,
// HomePageControlsFollowTheModels expects only the first of them to remain in the matching list.
const char* kRecords[] = {"192.0.2.10:8080->Germany (anonymous) <supports POST>",
                          "192.0.2.11:3128->Germany (high-anonymous) ",
                          "198.51.100.20:80->Japan <supports POST>"};

// A view's double click is a press, a release and the double-click event, as a user's is.
void doubleClick(QAbstractItemView* view, QPoint at) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

// Each test starts from PrefixTest's prefix with the program installed and the pages as a
// returning user sees them. Tunewright is a shell script that logs its words, and the tray is
// forced available. Tests answer modal windows by queuing answers or handlers in MessageBox before
// the click that opens them.
class DesktopTest : public cl::test::PrefixTest {
  protected:
    // qtApp() comes first so that the Qt objects made below have an application. The registry
    // writes only happen once ensureInstalled has succeeded, because the ASSERT ends SetUp on
    // failure.
    void SetUp() override {
        cl::test::qtApp();
        // Answers left queued by an earlier test would otherwise answer this test's first box.
        MessageBox::clearAnswers();
        ASSERT_TRUE(cl::core::ensureInstalled());
        // The pages as a returning user sees them (the first start has its own test).
        RegDwordValue(st::kFirstRunPage1).Set(0);
        RegDwordValue(st::kFirstRunPage2).Set(0);
        // Nothing of ours may reach a server that is not the test's: a closed loopback port.
        RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
        // A free port for the local relay, so that enabling protection never collides with a port
        // held by another test or program.
        RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(cl::test::freePort()));
        // The log of Tunewright words lives in this test's own folder, so each test starts without
        // one. CL_TEST_OUT hands its path to the script written below.
        words_ = world_.dir() + "/tunewright.words";
        ::setenv("CL_TEST_OUT", words_.c_str(), 1);
        // The program at AppPath plus "Tunewright.exe" is this script. Each run appends its first
        // argument as one line, and words() reads those lines back, e.g. "2config_invisible" on
        // enable and "3unconfig_invisible" on disable.
        const std::string tw = RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
        ASSERT_TRUE(
            cl::platform::writeFileAtomic(tw, "#!/bin/sh\necho \"$1\" >> \"$CL_TEST_OUT\"\n"));
        // Without the execute bits the desktop's runs of the script fail, and no word ever reaches
        // the log.
        fs::permissions(tw, fs::perms(0755));
        // Builds the website list's text: each record ends in "<br />\r\n", the separator the list
        // file uses.
        std::string records;
        for (const char* r : kRecords)
            records += std::string(r) + "<br />\r\n";
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            cl::proxylist::listFilePath(cl::proxylist::kCLWebsiteFile), records));
        ASSERT_TRUE(cl::proxylist::writeMyProxies(
            {{"192.0.2.10:8080", "Germany", "", ""}, {"198.51.100.20:80", "Japan", "", ""}}));
        // The website list is a selected source; HomePageControlsFollowTheModels expects its box
        // ticked.
        RegDwordValue(st::kCLWebsite).Set(1);
        // Forces the tray to count as present. TearDown puts back -1, so a later test never
        // inherits the forced value; WithoutATrayTheWindowStaysReachable sets 0 itself.
        cl::desktop::TrayIcon::setAvailableForTests(1);
    }
    // Handlers a test queued but never used are dropped here, so they cannot answer a box in the
    // next test.
    void TearDown() override {
        MessageBox::clearAnswers();
        cl::desktop::TrayIcon::setAvailableForTests(-1);
    }
    // All waits are zero and both flags are false. ANewListShowsAtOnceAfterLiveUpdate relies on
    // the Home page making no list refresh at its creation, and
    // TheServerOutOfReachIsSaidWhereTheListsShow turns refreshLists on by hand.
    static Desktop::Options quick() {
        return {std::chrono::milliseconds(0), false, false, std::chrono::milliseconds(0)};
    }

    // The Tunewright words recorded so far, once the expected count arrived.
    std::vector<std::string> words(std::size_t atLeast) const {
        // The script runs apart from the desktop, so lines may arrive late. Each pass rereads the
        // whole file, up to 200 passes 25 ms apart, which is about five seconds.
        std::vector<std::string> out;
        for (int i = 0; i < 200; ++i) {
            out.clear();
            std::ifstream in(words_);
            for (std::string line; std::getline(in, line);)
                out.push_back(line);
            // More lines than asked for are returned as they are. If the count never arrives, the
            // short list is returned and the caller's EXPECT_EQ shows what is missing; words(2)
            // with one line logged returns one element.
            if (out.size() >= atLeast) break;
            // qWait runs the event loop, so the desktop's queued work can go on while the test
            // waits.
            QTest::qWait(25);
        }
        return out;
    }
    std::string words_;
};

// The window's title, the sidebar's six names and icons in order, and that mouse and keyboard both
// move the stack.
TEST_F(DesktopTest, SixPagesInOrderHomeFirst) {
    Desktop desktop(quick());
    auto& window = desktop.window();
    EXPECT_EQ(window.windowTitle().toStdString(), "Cloakline 6.5 - Powered by Norvane");
    const auto names = window.navigationNames();
    const std::vector<std::string> expected = {"Home",     "Proxy Driver", "Online Privacy",
                                               "Browsers", "Options",      "Help"};
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(names[i].toStdString(), expected[i]);
        EXPECT_FALSE(window.navigation()->item(static_cast<int>(i))->icon().isNull());
    }
    EXPECT_EQ(window.currentPage(), 0);
    // Home is page 0 and Options page 4; later tests reach the Proxy Driver page as page 1.
    EXPECT_EQ(window.page(0), desktop.homePage());
    EXPECT_EQ(window.page(4), desktop.optionsPage());
    // The window must be exposed before the click, or the item's rectangle would not match what
    // the viewport shows.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QListWidget* nav = window.navigation();
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not the
    // list widget.
    QTest::mouseClick(nav->viewport(), Qt::LeftButton, {},
                      nav->visualItemRect(nav->item(4)).center());
    EXPECT_EQ(window.stack()->currentWidget(), desktop.optionsPage());
    EXPECT_TRUE(nav->item(4)->isSelected());
    // The keyboard walks the sidebar too.
    nav->setFocus();
    // From Options (row 4), Down reaches Help (row 5); Home then returns to row 0, the Home page.
    QTest::keyClick(nav, Qt::Key_Down);
    EXPECT_EQ(window.currentPage(), 5);
    QTest::keyClick(nav, Qt::Key_Home);
    EXPECT_EQ(window.stack()->currentWidget(), desktop.homePage());
}

// What a screen reader says for each control of the six pages, the content behind the
// first-run panels included: a name, never only "spin button" or "combo box". Parts of a
// control (a spin box's edit, a view's scroll bars) are the control's.
TEST_F(DesktopTest, EveryControlOfTheSixPagesHasAName) {
    // Both panels on, so the walk must still reach the controls behind them; behindPanels checks
    // this at the end.
    RegDwordValue(st::kFirstRunPage1).Set(1);
    RegDwordValue(st::kFirstRunPage2).Set(1);
    Desktop desktop(quick());
    auto& window = desktop.window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The widget kinds that count as controls. A widget is only checked if it also takes focus.
    auto isControl = [](const QWidget* w) {
        return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
               qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
               qobject_cast<const QAbstractItemView*>(w) ||
               qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QTextEdit*>(w);
    };
    ASSERT_EQ(window.stack()->count(), 6);
    auto* driver = desktop.proxyDriverPage();
    ASSERT_NE(driver, nullptr);
    // Without the panel, finding the controls behind it would prove nothing about the walk going
    // behind a panel.
    ASSERT_TRUE(driver->model().firstRunPanel()) << "the walk goes behind the panel";
    std::set<const QWidget*> walked;
    for (int i = 0; i < window.stack()->count(); ++i) {
        QWidget* page = window.page(i);
        // findChildren is recursive, so every descendant of the page is seen, hidden ones
        // included.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // Widgets that never take focus are skipped, because keyboard and screen-reader users
            // never land on them.
            if (!isControl(w) || w->focusPolicy() == Qt::NoFocus) continue;
            bool part = false;
            // A control inside another control, up to the page, is a part of it: for example a
            // spin box's line edit or a view's scroll bar. Only the outer control is checked.
            for (QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget())
                part = part || isControl(up);
            if (part) continue;
            walked.insert(w);
            // The name a screen reader speaks is the accessible interface's Name text. Blank or
            // whitespace-only text fails.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            // The message names the page, the class, the object name and the control's position on
            // the page, so the failing control can be found.
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << cl::desktop::kPageNames[i] << ": " << w->metaObject()->className() << " "
                << w->objectName().toStdString() << " at " << w->mapTo(page, QPoint(0, 0)).x()
                << "," << w->mapTo(page, QPoint(0, 0)).y();
        }
    }
    // The Proxy Driver's top box and first-run button and the Home page's Enable button must all
    // have been walked, proving the walk went behind the panels.
    const QWidget* behindPanels[] = {driver->topBox(), driver->firstRunButton(),
                                     desktop.homePage()->enableButton()};
    for (const QWidget* w : behindPanels)
        EXPECT_TRUE(walked.count(w)) << w->metaObject()->className();
}

// Every page keeps at least the style's layout margins between the window's edges and its
// controls: none touches an edge.
TEST_F(DesktopTest, EveryPageKeepsItsMargins) {
    // Each page is shown in turn at the restored window size. The union of its visible, focusable
    // widgets must keep the style's layout margin on every side.
    Desktop desktop(quick());
    auto& window = desktop.window();
    window.restoreGeometryFromSettings();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < window.stack()->count(); ++i) {
        // showPage and then processEvents, so the page is laid out before positions are read.
        window.showPage(i);
        QApplication::processEvents();
        QWidget* page = window.page(i);
        QRect used;
        // Rectangles are mapped into page coordinates and united, giving the box the controls take
        // up.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
            used |= QRect(w->mapTo(page, QPoint(0, 0)), w->size());
        }
        // An empty box would make the margin checks below meaningless.
        ASSERT_FALSE(used.isEmpty()) << cl::desktop::kPageNames[i];
        const QStyle* style = page->style();
        EXPECT_GE(used.left(), style->pixelMetric(QStyle::PM_LayoutLeftMargin))
            << cl::desktop::kPageNames[i];
        EXPECT_GE(used.top(), style->pixelMetric(QStyle::PM_LayoutTopMargin))
            << cl::desktop::kPageNames[i];
        // QRect::right() is left plus width minus 1, hence the minus 1: a page 800 wide whose
        // controls end at x 788 has a gap of 11.
        EXPECT_GE(page->width() - 1 - used.right(),
                  style->pixelMetric(QStyle::PM_LayoutRightMargin))
            << cl::desktop::kPageNames[i];
        EXPECT_GE(page->height() - 1 - used.bottom(),
                  style->pixelMetric(QStyle::PM_LayoutBottomMargin))
            << cl::desktop::kPageNames[i];
    }
}

// Six Home page widgets must keep their places in the window through Enable and Disable, while
// their texts and the tray tooltip change.
TEST_F(DesktopTest, NothingMovesWhenProtectionChanges) {
    Desktop desktop(quick());
    auto& window = desktop.window();
    window.restoreGeometryFromSettings();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr);
    const std::pair<const char*, QWidget*> watched[] = {
        {"status", home->statusLabel()},  {"hint", home->statusHint()},
        {"enable", home->enableButton()}, {"proxy", home->proxyInUseField()},
        {"tested", home->testedView()},   {"automatic", home->switchToAutomaticButton()}};
    // Pending layout runs first, then each watched widget's rectangle is mapped into window
    // coordinates.
    auto places = [&] {
        QApplication::processEvents();
        std::vector<QRect> out;
        for (const auto& [name, w] : watched)
            out.push_back(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
        return out;
    };
    const auto off = places();

    // On: the other button face, the other status texts, the proxy and the leak line's text.
    home->proxyCombo()->setEditText("192.0.2.10:8080");
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(desktop.controller().enabled());
    // The leak line's text is set by hand, so its longest form is present when places are taken.
    home->leakField()->setText("OK - web sites see 192.0.2.10");
    const auto on = places();
    // Each widget is compared by index; its name in the message says which one moved.
    for (std::size_t i = 0; i < std::size(watched); ++i)
        EXPECT_EQ(on[i], off[i]) << watched[i].first;
    EXPECT_EQ(window.tray()->icon()->toolTip().toStdString(),
              "Cloakline\nProtected through 192.0.2.10:8080");

    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    ASSERT_FALSE(desktop.controller().enabled());
    const auto offAgain = places();
    for (std::size_t i = 0; i < std::size(watched); ++i)
        EXPECT_EQ(offAgain[i], off[i]) << watched[i].first;
    EXPECT_EQ(window.tray()->icon()->toolTip().toStdString(),
              "Cloakline\nNot protected: web sites see your own address");
}

// A leak check that reported just before protection went off (its word still queued for the
// window) leaves no line behind: the disabled page shows no result of a check.
TEST_F(DesktopTest, AReportQueuedWhenProtectionGoesOffIsNotShown) {
    // The report of a leak check that ended just before Disable must not show on the disabled
    // page.
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr);
    // A free port nothing listens on serves as the proxy, so the check that Enable starts fails
    // without leaving the machine.
    const std::string dead = "127.0.0.1:" + std::to_string(cl::test::freePort());
    desktop.controller().toggle(dead);
    ASSERT_TRUE(desktop.controller().enabled());
    // The check ends on its own thread; its report waits for the window's next turn.
    ASSERT_TRUE(cl::test::eventually([&] { return !home->leakCheckRunning(); }));
    // Disable comes before the events are run, so the check's queued report is delivered only
    // after protection is off.
    desktop.controller().disable();
    // Delivers the queued report; the leak line must stay empty.
    QApplication::processEvents();
    EXPECT_EQ(home->leakField()->text().toStdString(), "");
}

TEST_F(DesktopTest, ProxyDriverColumnsFitTheDefaultWindowWhichKeepsItsSize) {
    {
        Desktop desktop(quick());
        auto& window = desktop.window();
        window.restoreGeometryFromSettings();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Page 1 is the Proxy Driver page; it is shown first so its table gets its real width.
        window.showPage(1);
        QApplication::processEvents();
        auto* driver = qobject_cast<cl::tester::ProxyDriverPage*>(window.page(1));
        ASSERT_NE(driver, nullptr);
        QHeaderView* header = driver->tableView()->horizontalHeader();
        const int width = driver->tableView()->viewport()->width();
        // Every visible column must lie whole inside the viewport, from x 0 to the viewport's
        // width. Hidden sections are skipped.
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            const int left = header->sectionViewportPosition(c);
            EXPECT_GE(left, 0) << c;
            EXPECT_LE(left + header->sectionSize(c), width) << c;
        }
        // Details takes what is left, and that is room for text.
        EXPECT_GE(header->sectionSize(cl::tester::kDetails), 120);
        EXPECT_FALSE(driver->tableView()->horizontalScrollBar()->isVisible());

        // 60 wider and 40 taller than the size restored above; the next window must open at this
        // size.
        window.resize(window.width() + 60, window.height() + 40);
        QApplication::processEvents();
        // By the end of this scope the resized size has been stored, as the check on the next
        // window shows.
        desktop.shutdown();
    }
    // The next window opens at the size the last one closed with.
    cl::desktop::MainWindow next;
    next.restoreGeometryFromSettings();
    // Default size plus the resize, which also shows that the first window opened at the default
    // size.
    EXPECT_EQ(next.size(),
              QSize(cl::desktop::kDefaultWidth + 60, cl::desktop::kDefaultHeight + 40));
}

// trayTooltip is a pure function of the state, so no fixture is used. When off, the proxy and the
// seen address are ignored. "Web sites see" is added only when an address is known. In automatic
// mode "through" appears only with a proxy. While changing, the seen address is dropped.
TEST(TrayTooltip, EachState) {
    using Mode = cl::desktop::TrayState::Mode;
    const struct {
        cl::desktop::TrayState state;
        const char* tooltip;
    } cases[] = {
        {{Mode::Off, "", ""}, "Cloakline\nNot protected: web sites see your own address"},
        {{Mode::Off, "192.0.2.1:80", "192.0.2.1"},
         "Cloakline\nNot protected: web sites see your own address"},
        {{Mode::Manual, "192.0.2.10:8080", ""}, "Cloakline\nProtected through 192.0.2.10:8080"},
        {{Mode::Manual, "192.0.2.10:8080", "192.0.2.99"},
         "Cloakline\nProtected through 192.0.2.10:8080\nWeb sites see 192.0.2.99"},
        {{Mode::Automatic, "", ""}, "Cloakline\nProtected automatically"},
        {{Mode::Automatic, "198.51.100.7:3128", "198.51.100.7"},
         "Cloakline\nProtected automatically through 198.51.100.7:3128\nWeb sites see "
         "198.51.100.7"},
        {{Mode::Changing, "", "192.0.2.99"}, "Cloakline\nChanging your IP address..."},
        {{Mode::Failed, "", ""}, "Cloakline\nNo web until Restore IP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cl::desktop::trayTooltip(c.state).toStdString(), c.tooltip);
}

// The Proxy Driver page's Import Proxy List opens the import dialog the window gives it.
TEST_F(DesktopTest, TheDriverPagesImportOpensTheImportDialog) {
    // The import dialog must open through MessageBox's modal path, where the queued handler can
    // answer it.
    Desktop desktop(quick());
    auto& window = desktop.window();
    window.show();
    window.showPage(1);
    auto* driver = qobject_cast<cl::tester::ProxyDriverPage*>(window.page(1));
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->importButton()->isEnabled());
    bool importDialog = false;
    // The handler notes whether the dialog is the import dialog and rejects it, so nothing is
    // imported.
    MessageBox::setNextHandler([&](QDialog& d) {
        importDialog = dynamic_cast<cl::proxylist::ImportDialog*>(&d) != nullptr;
        return static_cast<int>(QDialog::Rejected);
    });
    QTest::mouseClick(driver->importButton(), Qt::LeftButton);
    // The queued handler has been used up, which proves a dialog went through MessageBox.
    EXPECT_EQ(MessageBox::pendingAnswers(), 0);
    EXPECT_TRUE(importDialog);
    desktop.shutdown();
}

// A row changed on another thread (a re-test, the rotation) reaches the Home page's list
// through the list's change notice, with the mark of the proxy in use where it belongs.
TEST_F(DesktopTest, TheTestedListShowsRowsChangedOnAnotherThread) {
    // Rows changed on a worker thread reach the view only through the list's change notice, so the
    // checks wait instead of reading at once.
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr);
    QTreeWidget* view = home->testedView();
    ASSERT_EQ(view->topLevelItemCount(), 2);
    // The thread appends a row and changes row 0's response time, then is joined. The view still
    // updates later, on the window's thread.
    std::thread([&] {
        home->testedList().record({"203.0.113.7:3128", "Brazil", "12 millisecs", "40 KB/s"});
        home->testedList().setResponseTime(0, "9 millisecs");
    }).join();
    ASSERT_TRUE(cl::test::waitFor([&] { return view->topLevelItemCount() == 3; }, 10000));
    ASSERT_TRUE(cl::test::waitFor(
        [&] { return view->topLevelItem(0)->text(2).toStdString() == "9 millisecs"; }, 10000));
    EXPECT_EQ(view->topLevelItem(2)->text(0).toStdString(), "203.0.113.7:3128");
    EXPECT_EQ(view->topLevelItem(2)->text(3).toStdString(), "40 KB/s");
    // The marking color is compared as a raw value, the same one HomePageControlsFollowTheModels
    // finds on the row in use.
    for (int i = 0; i < 3; ++i)  // protection is off: no row is in use
        EXPECT_NE(view->topLevelItem(i)->foreground(0).color(), QColor(0xd0, 0x3b, 0x3b)) << i;

    home->testedList().remove(0);
    ASSERT_TRUE(cl::test::waitFor([&] { return view->topLevelItemCount() == 2; }, 10000));
    EXPECT_EQ(view->topLevelItem(0)->text(0).toStdString(), "198.51.100.20:80");
    desktop.shutdown();
}

// addPages stops at the first page without a factory. C has none, so only A and B are added and D,
// though valid, is left out. The return value is the count added.
TEST_F(DesktopTest, APageThatFailsLeavesTheLaterOnesOut) {
    cl::desktop::MainWindow window;
    auto page = [](QWidget* parent) -> QWidget* { return new QWidget(parent); };
    EXPECT_EQ(
        window.addPages({{"A", page, {}}, {"B", page, {}}, {"C", nullptr, {}}, {"D", page, {}}}),
        2);
    EXPECT_EQ(window.navigationNames().size(), 2u);
    EXPECT_EQ(window.stack()->count(), 2);

    // F1 on a page asks for the user guide.
    QSignalSpy help(&window, &cl::desktop::MainWindow::helpRequested);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // F1 pressed on a page, not on the window, must still emit helpRequested once.
    QTest::keyClick(window.page(1), Qt::Key_F1);
    EXPECT_EQ(help.count(), 1);
}

// The Home page's controls against the models and the registry: sources, filters, the matching
// list, the tested list, Enable with and without a proxy, switching the proxy in use, Remove Proxy
// and Disable.
TEST_F(DesktopTest, HomePageControlsFollowTheModels) {
    RegDwordValue(st::kUseProxy).Set(1);  // left over from an earlier run
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr);
    desktop.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop.window()));
    // The desktop's start has put UseProxy back to 0.
    EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 0u);

    // Sources, filters, checklist and the matching list as the models hold them.
    EXPECT_TRUE(home->websiteBox()->isChecked());
    EXPECT_FALSE(home->driverBox()->isChecked());
    EXPECT_TRUE(home->anonymousBox()->isEnabled());
    // All three kRecords match with no filter on; the combo shows the placeholder text, not a
    // record.
    ASSERT_EQ(home->proxyCombo()->count(), 3);
    EXPECT_EQ(home->proxyCombo()->itemText(0).toStdString(), kRecords[0]);
    EXPECT_EQ(home->proxyCombo()->currentText().toStdString(),
              "Select a proxy server from the list");
    EXPECT_EQ(home->countryBox()->count(), static_cast<int>(home->sources().checklist().size()));
    EXPECT_EQ(home->countryBox()->caption().toStdString(), "Select one or more countries");
    // The Anonymous filter narrows both the model's entries and the combo to the first record
    // only.
    QTest::mouseClick(home->anonymousBox(), Qt::LeftButton);
    EXPECT_TRUE(home->sources().anonymous);
    ASSERT_EQ(home->proxyCombo()->count(), static_cast<int>(home->matching().entries().size()));
    ASSERT_EQ(home->proxyCombo()->count(), 1);
    EXPECT_EQ(home->proxyCombo()->itemText(0).toStdString(), kRecords[0]);

    // The tested list.
    ASSERT_EQ(home->testedView()->topLevelItemCount(), 2);
    EXPECT_EQ(home->testedView()->headerItem()->text(0).toStdString(), "Proxy IP and Port");
    EXPECT_EQ(home->testedView()->topLevelItem(1)->text(0).toStdString(), "198.51.100.20:80");
    EXPECT_EQ(home->testedView()->topLevelItem(1)->text(2).toStdString(), "Not Tested");

    // Enable with the placeholder: the message, nothing else.
    EXPECT_EQ(home->enableButton()->text().toStdString(), "Enable Cloakline");
    EXPECT_EQ(home->statusLabel()->text().toStdString(), "DISABLED -");
    // The answer is queued before the click because the box is modal. The "\n\n" prefix of
    // lastText belongs to how the message is shown.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::lastText().toStdString(),
              "\n\nPlease select a proxy server from the list");
    EXPECT_EQ(home->statusLabel()->text().toStdString(), "DISABLED -");

    // Enable with a tested proxy (double click puts it into the combo).
    auto* row = home->testedView()->topLevelItem(0);
    const QRect rect = home->testedView()->visualItemRect(row);
    // A double click on a tested row puts its address in the combo; it does not enable.
    doubleClick(home->testedView(), rect.center());
    EXPECT_EQ(home->proxyCombo()->currentText().toStdString(), "192.0.2.10:8080");
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    EXPECT_TRUE(desktop.controller().enabled());
    EXPECT_EQ(home->enableButton()->text().toStdString(), "Disable Cloakline");
    EXPECT_EQ(home->statusLabel()->text().toStdString(), "ENABLED -");
    EXPECT_EQ(home->statusHint()->text().toStdString(),
              "Press Disable Cloakline to use your REAL IP");
    EXPECT_EQ(home->proxyInUseField()->text().toStdString(), "192.0.2.10:8080");
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), "192.0.2.10:8080");
    // Enable ran the script once with "2config_invisible".
    EXPECT_EQ(words(1), std::vector<std::string>{"2config_invisible"});

    // A double click while on switches the proxy in use.
    row = home->testedView()->topLevelItem(1);
    // While protection is on, a double click on row 1 switches the proxy at once, seen in both
    // ProxyName and the in-use field.
    doubleClick(home->testedView(), home->testedView()->visualItemRect(row).center());
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), "198.51.100.20:80");
    EXPECT_EQ(home->proxyInUseField()->text().toStdString(), "198.51.100.20:80");
    // The row of the proxy in use is marked in red.
    EXPECT_EQ(home->testedView()->topLevelItem(1)->foreground(0).color(), QColor(0xd0, 0x3b, 0x3b));
    EXPECT_NE(home->testedView()->topLevelItem(0)->foreground(0).color(), QColor(0xd0, 0x3b, 0x3b));

    // Context menu "Remove Proxy" on the selected row.
    home->runMenuCommand(cl::proxylist::TestedProxiesModel::MenuCommand::RemoveProxy);
    EXPECT_EQ(home->testedView()->topLevelItemCount(), 1);
    EXPECT_EQ(cl::proxylist::readMyProxies().size(), 1u);

    // Disable.
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    EXPECT_FALSE(desktop.controller().enabled());
    EXPECT_EQ(home->statusLabel()->text().toStdString(), "DISABLED -");
    EXPECT_EQ(home->statusHint()->text().toStdString(), "Press Enable Cloakline to HIDE your IP");
    EXPECT_EQ(home->proxyInUseField()->text().toStdString(), "");
    // Disable adds "3unconfig_invisible" after the enable's word.
    EXPECT_EQ(words(2), (std::vector<std::string>{"2config_invisible", "3unconfig_invisible"}));
}

// As README has a new user do it: pick the first entry of the matching list (its test passes),
// then press Enable once. The pick is tested once, and the one press enables.
TEST_F(DesktopTest, APickIsTestedOnceAndOnePressEnables) {
    // The test window tests the pick for real: a closed loopback port, so nothing leaves.
    const std::string record =
        "127.0.0.1:" + std::to_string(cl::test::freePort()) + "->Germany (anonymous) ";
    // The website list holds one record, a closed loopback port, so the test window's real test
    // fails without leaving the machine.
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        cl::proxylist::listFilePath(cl::proxylist::kCLWebsiteFile), record + "<br />\r\n"));
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    desktop.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop.window()));
    desktop.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&desktop.window()));
    // Counts the test windows opened; the pick must open exactly one.
    int tests = 0;
    auto passTest = [&tests](QDialog& dialog) {
        ++tests;
        // The window's own test of the closed port fails; once it has ended, and written its
        // failure, a pass is put in its place.
        auto& window = dynamic_cast<cl::tester::ProxyTestWindow&>(dialog);
        // WaitDone waits up to ten seconds for the window's own test to end, so its failure values
        // are written before the values below replace them.
        EXPECT_TRUE(window.model().WaitDone(std::chrono::seconds(10)));
        RegDwordValue(st::kFAIL).Set(0);
        RegStringValue(st::kTMPResponseTime).Set("12.00 millisecs");
        RegStringValue(st::kTMPDownloadSpeed).Set("40.00 KB/s");
        return static_cast<int>(QDialog::Accepted);
    };
    // The same handler is queued twice: a second test window would also pass and show as tests ==
    // 2 instead of a box left without an answer.
    MessageBox::setNextHandler(passTest);
    MessageBox::setNextHandler(passTest);  // a second test window, should one open

    QComboBox* combo = home->proxyCombo();
    // The click puts the focus in the combo's line edit, so the later click on Enable is also a
    // focus change away from the combo.
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(combo->lineEdit()->hasFocus());
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    // Choosing the first entry opened one test window at once, and the record went into the
    // combo's text.
    ASSERT_EQ(tests, 1);
    EXPECT_EQ(combo->currentText().toStdString(), record);

    // The click on the button takes the focus from the combo first.
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    EXPECT_EQ(tests, 1) << "the pick was tested again";
    EXPECT_TRUE(desktop.controller().enabled());
    EXPECT_EQ(home->statusLabel()->text().toStdString(), "ENABLED -");
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), record);
    // Focus goes back to the combo and leaves it again with the second click, which disables
    // without another test.
    home->proxyCombo()->setFocus();  // and leaving it once more changes nothing either
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    EXPECT_EQ(tests, 1);
    EXPECT_FALSE(desktop.controller().enabled());
}

// Enable, Switch to Automatic Mode, Switch to Manual Mode: the relay runs only while the
// manual page shows protection on, so no page says DISABLED while it still forwards, and the
// automatic mode's service finds its port free.
TEST_F(DesktopTest, TheManualRelayRunsOnlyWhileItsPageShowsItOn) {
    // The relay must stop when the automatic page takes the manual page's place, and must not
    // start again when the manual page comes back.
    Desktop desktop(quick());
    desktop.window().show();
    auto* home = desktop.homePage();
    auto* row = home->testedView()->topLevelItem(0);
    doubleClick(home->testedView(), home->testedView()->visualItemRect(row).center());
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(desktop.controller().enabled());
    // The relay's port, kept to check afterwards that nothing answers there.
    const int port = desktop.relay().localPort();
    ASSERT_TRUE(cl::test::waitForPort(port));

    QTest::mouseClick(home->switchToAutomaticButton(), Qt::LeftButton);
    ASSERT_NE(desktop.automaticPage(), nullptr);
    EXPECT_FALSE(desktop.relay().IsRunning());
    // No HTTP answer comes back on the relay's old port once the automatic page shows.
    EXPECT_FALSE(cl::test::exchange(port, "GET / HTTP/1.0\r\n\r\n").has_value());
    EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 0u);
    EXPECT_EQ(words(2), (std::vector<std::string>{"2config_invisible", "3unconfig_invisible"}));

    auto* automatic = desktop.automaticPage();
    // The automatic page must be idle before its switch button is pressed.
    ASSERT_TRUE(cl::test::waitFor([&] { return !automatic->working(); }));
    QTest::mouseClick(automatic->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(cl::test::waitFor([&] { return desktop.homePage() != nullptr; }));
    // Switching back makes a new Home page; the old pointer is not used again.
    home = desktop.homePage();
    EXPECT_EQ(home->statusLabel()->text().toStdString(), "DISABLED -");
    EXPECT_FALSE(desktop.relay().IsRunning());
    EXPECT_FALSE(cl::test::exchange(port, "GET / HTTP/1.0\r\n\r\n").has_value());
}

TEST_F(DesktopTest, AutomaticChangeStartsTheRotationTimer) {
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    EXPECT_FALSE(home->rotationTimer()->isActive());
    // setText emits neither textEdited nor editingFinished, so both are emitted by hand as typing
    // would.
    home->minutesField()->setText("5");
    emit home->minutesField()->textEdited("5");
    emit home->minutesField()->editingFinished();
    QTest::mouseClick(home->autoChangeBox(), Qt::LeftButton);
    EXPECT_TRUE(home->autoChangeBox()->isChecked());
    EXPECT_TRUE(home->rotationTimer()->isActive());
    // Five minutes from the field: 5 × 60000 = 300000 ms.
    EXPECT_EQ(home->rotationTimer()->interval(), 5 * 60000);
    EXPECT_EQ(RegDwordValue(st::kAutoEnabled).Get(), 1u);
    // Unticking stops the timer and stores AutoEnabled 0.
    QTest::mouseClick(home->autoChangeBox(), Qt::LeftButton);
    EXPECT_FALSE(home->rotationTimer()->isActive());
    EXPECT_EQ(RegDwordValue(st::kAutoEnabled).Get(), 0u);
}

TEST_F(DesktopTest, TrayMenuAndTheHintBehindHideHint) {
    Desktop desktop(quick());
    auto& window = desktop.window();
    window.show();
    auto* tray = window.tray();
    // "Cloakline" on the first line, the state below it.
    EXPECT_EQ(tray->icon()->toolTip().toStdString(),
              "Cloakline\nNot protected: web sites see your own address");
    const auto actions = tray->menu()->actions();
    // The tray menu has Show and Exit, with Show as the default action.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text().toStdString(), "Show");
    EXPECT_EQ(actions[1]->text().toStdString(), "Exit");
    EXPECT_EQ(tray->menu()->defaultAction(), actions[0]);

    // First close: to the tray, with the hint; ticking the box writes HideHint 0.
    MessageBox::setNextHandler([](QDialog& d) {
        auto& hint = dynamic_cast<cl::desktop::HintDialog&>(d);
        EXPECT_EQ(hint.findChild<QLabel*>()->text().toStdString(),
                  "Each time you minimize the main window, Cloakline will be minimized to the "
                  "system tray area. In order to exit Cloakline, right-click the icon in the "
                  "system tray and click Exit");
        EXPECT_EQ(hint.box()->text().toStdString(), "Do not show this message again");
        // Ticking "Do not show this message again" is what stores HideHint 0.
        hint.box()->click();
        QTest::mouseClick(hint.okButton(), Qt::LeftButton);
        return d.result();
    });
    window.close();
    // No answer is left queued, and exactly one box opened, the hint.
    EXPECT_EQ(MessageBox::pendingAnswers(), 0);
    EXPECT_EQ(MessageBox::openedCount(), 1);
    EXPECT_EQ(RegDwordValue(st::kHideHint).Get(), 0u);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(tray->inTray());

    // "Show" brings it back and takes the icon away.
    tray->showAction()->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tray->inTray());

    // With HideHint 0 no hint; with 1 again, the hint comes and an unticked box keeps it 1.
    window.close();
    EXPECT_EQ(MessageBox::openedCount(), 1);
    tray->showAction()->trigger();
    RegDwordValue(st::kHideHint).Set(1);
    MessageBox::setNextHandler([](QDialog& d) {
        QTest::mouseClick(dynamic_cast<cl::desktop::HintDialog&>(d).okButton(), Qt::LeftButton);
        return d.result();
    });
    // sendToTray shows the hint too, as a close does. The box is left unticked, so HideHint stays
    // 1.
    window.sendToTray();
    EXPECT_EQ(MessageBox::openedCount(), 2);
    EXPECT_EQ(RegDwordValue(st::kHideHint).Get(), 1u);
    // Closing to the tray never starts a shutdown.
    EXPECT_FALSE(desktop.shuttingDown());
}

TEST_F(DesktopTest, WithoutATrayTheWindowStaysReachable) {
    // 0 makes the tray unavailable, so sending to the tray only minimises and shows no hint.
    cl::desktop::TrayIcon::setAvailableForTests(0);
    Desktop desktop(quick());
    auto& window = desktop.window();
    window.show();
    window.sendToTray();  // a minimise: the window is not hidden
    EXPECT_FALSE(window.tray()->inTray());
    EXPECT_EQ(MessageBox::openedCount(), 0);
    // The close box is the way out.
    QSignalSpy finished(&desktop, &Desktop::finished);
    // Without a tray, the close box ends the program: shuttingDown is true at once and finished
    // follows.
    window.close();
    EXPECT_TRUE(desktop.shuttingDown());
    EXPECT_TRUE(finished.wait(5000));
}

// The exit's Tunewright words depend on UseProxy. With protection on, "3unconfig_invisible"
// follows the enable's word. With it off, only "6IE_unconfig" is written.
TEST_F(DesktopTest, ShutdownWordsFollowUseProxy) {
    struct Row {
        bool enable;
        std::vector<std::string> words;
    };
    const Row rows[] = {{true, {"2config_invisible", "3unconfig_invisible"}},
                        {false, {"6IE_unconfig"}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.enable);
        // Removing the log gives each row its own words.
        fs::remove(words_);
        Desktop desktop(quick());
        int port = 0;
        if (r.enable) {
            ASSERT_TRUE(desktop.controller().toggle("192.0.2.10:8080"));
            EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 1u);
            port = desktop.relay().localPort();
            EXPECT_TRUE(cl::test::waitForPort(port));
            // Tunewright is never waited for: let the enable's start land before the next.
            EXPECT_EQ(words(1), std::vector<std::string>{"2config_invisible"});
        }
        desktop.window().show();
        QSignalSpy finished(&desktop, &Desktop::finished);
        // Exit from the tray menu hides the window and then waits for the shutdown to finish.
        desktop.window().tray()->exitAction()->trigger();
        EXPECT_FALSE(desktop.window().isVisible());  // hidden before the wait
        EXPECT_TRUE(finished.wait(5000));
        EXPECT_EQ(words(r.words.size()), r.words);
        EXPECT_FALSE(desktop.relay().IsRunning());
        if (port) {
            // After shutdown, nothing answers on the relay's port.
            EXPECT_FALSE(cl::test::exchange(port, "GET / HTTP/1.0\r\n\r\n").has_value());
        }
        // UseProxy itself is left as it was.
        EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), r.enable ? 1u : 0u);
    }
}

TEST_F(DesktopTest, TerminationSignalRunsTheSameShutdown) {
    Desktop desktop(quick());
    // The notifier turns the termination signal into a Qt signal wired to the same shutdown that
    // Exit runs.
    cl::desktop::SignalNotifier notifier;
    QObject::connect(&notifier, &cl::desktop::SignalNotifier::terminationRequested, &desktop,
                     &Desktop::shutdown);
    QSignalSpy finished(&desktop, &Desktop::finished);
    ::raise(SIGTERM);
    EXPECT_TRUE(finished.wait(5000));
    EXPECT_TRUE(desktop.shuttingDown());
    // Protection was never on, so the shutdown writes only "6IE_unconfig".
    EXPECT_EQ(words(1), std::vector<std::string>{"6IE_unconfig"});
}

// The start's repair is said in the window, and only when it put something back: the desktop's
// own proxy settings that the user made are not ours to touch.
TEST_F(DesktopTest, AStartThatRepairedSaysSoInTheWindow) {
    const std::string relay = cl::browsercfg::relayProxyText();
    auto gsettings = [](std::vector<std::string> args) {
        args.insert(args.begin(), "gsettings");
        return cl::test::run(args);
    };
    // A successful "gsettings get" shows the system proxy schema is there; without it the
    // user's-own-proxy round only checks that no box opens.
    const bool gnome = gsettings({"get", "org.gnome.system.proxy", "mode"}).exitCode == 0;
    for (const bool leftOver : {true, false}) {
        SCOPED_TRACE(leftOver ? "left on a dead relay" : "the user's own proxy");
        MessageBox::clearAnswers();
        const std::string connection = cl::browsercfg::GetCurrentConnectionName();
        if (leftOver) {
            // The state a crash while on leaves: the connection points at the relay's proxy text
            // and UseProxy is 1.
            ASSERT_EQ(cl::browsercfg::SetConnectionOptions(connection, relay), 1);
            RegDwordValue(st::kUseProxy).Set(1);
        } else if (gnome) {
            ASSERT_EQ(gsettings({"set", "org.gnome.system.proxy", "mode", "manual"}).exitCode, 0);
            ASSERT_EQ(
                gsettings({"set", "org.gnome.system.proxy.http", "host", "192.0.2.5"}).exitCode, 0);
        }

        // The repair runs before the Desktop exists, as at a start, and its result is handed to
        // showRepairNotice.
        const auto repair = cl::protection::repairAfterCrash();
        Desktop desktop(quick());
        desktop.window().show();
        // An answer is queued only in the round where a box is expected.
        if (leftOver) MessageBox::setNextAnswer(QMessageBox::Ok);
        desktop.showRepairNotice(repair);
        QCoreApplication::processEvents();
        if (leftOver) {
            EXPECT_TRUE(QTest::qWaitFor([] { return MessageBox::openedCount() == 1; }, 5000));
            EXPECT_TRUE(MessageBox::lastText().startsWith(cl::desktop::kMsgRepairedAtStart))
                << MessageBox::lastText().toStdString();
            EXPECT_TRUE(MessageBox::lastText().contains(QString::fromStdString(relay)));
            EXPECT_EQ(cl::platform::inet::currentConnectionOptions().flags.value_or(0), 1u);
            // The repair also put UseProxy back to 0.
            EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), 0u);
        } else {
            EXPECT_FALSE(repair.repaired);
            EXPECT_EQ(MessageBox::openedCount(), 0);
            if (gnome) {
                // The user's own proxy mode is still "manual" after the start.
                EXPECT_EQ(gsettings({"get", "org.gnome.system.proxy", "mode"}).out, "'manual'\n");
            }
        }
    }
}

// The port field's rules as a table: empty or out of range gives a message and stores 8080; 1025
// and 64999 are accepted, while 1024 and 65000 are refused, so both bounds of the message's
// interval are themselves refused.
TEST_F(DesktopTest, OptionsPortTable) {
    Desktop desktop(quick());
    auto* options = desktop.optionsPage();
    ASSERT_NE(options, nullptr);
    struct Row {
        const char* typed;
        const char* message;  // nullptr: none
        unsigned stored;
        const char* shown;
    };
    const char* range = "\n\nPlease specify a port value within 1024 ... 65000 interval";
    const Row rows[] = {{"", "\n\nPlease specify a port number", 8080, "8080"},
                        {"1024", range, 8080, "8080"},
                        {"1025", nullptr, 1025, "1025"},
                        {"64999", nullptr, 64999, "64999"},
                        {"65000", range, 8080, "8080"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        // Reset to 4321 before each row, so the stored value shows whether the edit wrote 8080,
        // the typed port, or nothing.
        RegDwordValue(st::kLocalPort).Set(4321);
        MessageBox::clearAnswers();
        if (r.message) MessageBox::setNextAnswer(QMessageBox::Ok);
        options->portEdit()->setText(r.typed);
        // setText alone does not emit editingFinished; the check runs on that signal.
        emit options->portEdit()->editingFinished();
        EXPECT_EQ(MessageBox::openedCount(), r.message ? 1 : 0);
        if (r.message) {
            EXPECT_EQ(MessageBox::lastText().toStdString(), r.message);
        }
        EXPECT_EQ(RegDwordValue(st::kLocalPort).Get(), r.stored);
        EXPECT_EQ(options->portEdit()->text().toStdString(), r.shown);
    }
}

TEST_F(DesktopTest, TestPortNamesATakenPort) {
    Desktop desktop(quick());
    auto* options = desktop.optionsPage();
    int taken = 0;
    // A listening socket holds this port for the test's length, so it reads as taken.
    cl::platform::UniqueFd holder(cl::test::listenLoopback(4, taken));
    ASSERT_TRUE(holder);
    struct Row {
        int port;
        const char* message;
        unsigned stored;
    };
    const int free = cl::test::freePort();
    // A taken port gives the warning and stores 8080 in its place; a free port is reported usable
    // and stored.
    const Row rows[] = {
        {taken, "\n\nProxy Port is used by another program. Please choose another port", 8080},
        {free, "\n\nProxy Port is Available and can be used", static_cast<unsigned>(free)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.port);
        options->portEdit()->setText(QString::number(r.port));
        emit options->portEdit()->editingFinished();
        MessageBox::clearAnswers();
        MessageBox::setNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(options->testPortButton(), Qt::LeftButton);
        EXPECT_EQ(MessageBox::lastText().toStdString(), r.message);
        EXPECT_EQ(RegDwordValue(st::kLocalPort).Get(), r.stored);
    }
    // The port of Cloakline's own running relay is not "another program".
    ASSERT_TRUE(desktop.controller().toggle("192.0.2.10:8080"));
    const int own = desktop.relay().localPort();
    options->portEdit()->setText(QString::number(own));
    emit options->portEdit()->editingFinished();
    MessageBox::clearAnswers();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(options->testPortButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::lastText().toStdString(), "\n\nProxy Port is Available and can be used");
    desktop.controller().disable();
    EXPECT_EQ(words(2).size(), 2u);  // the Tunewright starts ended before the prefix goes
}

// The Run at Startup box writes both a run value and an autostart entry, under XDG_CONFIG_HOME
// when set and under the home's .config otherwise; unticking empties the run value and deletes the
// entry.
TEST_F(DesktopTest, RunAtStartupWritesTheRunValueAndTheAutostartEntry) {
    struct Row {
        const char* xdg;  // XDG_CONFIG_HOME below the test folder, nullptr: unset
        std::string expectedDir;
    };
    const Row rows[] = {{"/cfg", world_.dir() + "/cfg/autostart"},
                        {nullptr, world_.home() + "/.config/autostart"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expectedDir);
        if (r.xdg)
            ::setenv("XDG_CONFIG_HOME", (world_.dir() + r.xdg).c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        Desktop desktop(quick());
        auto* box = desktop.optionsPage()->runAtStartupBox();
        const std::string entry = r.expectedDir + "/cloakline.desktop";
        // autostartPath follows the variable just set or unset.
        EXPECT_EQ(cl::desktop::autostartPath(), entry);
        const std::string program = RegStringValue(st::kAppFullPath).Get();

        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(RegDwordValue(st::kRunAtStartup).Get(), 1u);
        EXPECT_EQ(RegStringValue(cl::desktop::kRunValuePath).Get(), program);
        const auto text = cl::platform::readFile(entry);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("[Desktop Entry]"), std::string::npos);
        // The Exec line carries the program path in double quotes, as autostartExec makes it.
        EXPECT_NE(text->find("Exec=\"" + program + "\"\n"), std::string::npos) << *text;

        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(RegDwordValue(st::kRunAtStartup).Get(), 0u);
        RegStringValue run(cl::desktop::kRunValuePath);
        EXPECT_EQ(run.Get(), "");
        // readFlag tells that the run value is present although its text is empty.
        EXPECT_TRUE(run.readFlag());  // the value stays, empty
        EXPECT_FALSE(fs::exists(entry));
    }
    ::setenv("XDG_CONFIG_HOME", (world_.home() + "/.config").c_str(), 1);
}

// autostartExec wraps the path in double quotes. % becomes %%, one backslash becomes four, and $,
// ` and " each get two backslashes in front. A path holding a newline or carriage return yields
// nullopt, so no Exec line is made: "\nExec=evil" would otherwise start a line of its own.
TEST(AutostartExecTest, EscapesAsDesktopEntriesWant) {
    struct Row {
        std::string program;
        std::optional<std::string> exec;
    };
    const Row rows[] = {
        {"/opt/cloakline/cloakline", "\"/opt/cloakline/cloakline\""},
        {"/home/a b/cloakline", "\"/home/a b/cloakline\""},
        {"/home/100%/cloakline", "\"/home/100%%/cloakline\""},
        {"/home/a\\b/cloakline", "\"/home/a\\\\\\\\b/cloakline\""},
        {"/home/$HOME/`x`/\"q\"", "\"/home/\\\\$HOME/\\\\`x\\\\`/\\\\\"q\\\\\"\""},
        {"/home/a\nExec=evil", std::nullopt},
        {"/home/a\rb", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(cl::desktop::autostartExec(r.program), r.exec) << r.program;
}

TEST_F(DesktopTest, LiveUpdateRunsOnAWorkerAndReportsProgress) {
    cl::test::WebServer::Options served;
    // The served list holds one proxy, which the update must write into the proxy list file.
    served.list = "127.0.0.1:3128\n";
    cl::test::WebServer server(world_.dir() + "/server", served);
    ASSERT_TRUE(server.running());
    Desktop desktop(quick());
    auto* options = desktop.optionsPage();
    QSignalSpy done(options, &cl::desktop::OptionsPage::updateFinished);
    QTest::mouseClick(options->updateButton(), Qt::LeftButton);
    // The update runs on a worker: right after the click the button is already off, while the
    // window still answers.
    EXPECT_FALSE(options->updateButton()->isEnabled());  // controls off while it runs
    ASSERT_TRUE(done.wait(30000));
    // When finished, the bar stands at 100 and the button is enabled again.
    EXPECT_EQ(options->progressBar()->value(), 100);
    EXPECT_EQ(options->statusLine()->text().toStdString(), "Proxy List Updated");
    EXPECT_TRUE(options->updateButton()->isEnabled());
    const auto list =
        cl::platform::readFile(cl::proxylist::listFilePath(cl::proxylist::kProxyListFile));
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("127.0.0.1:3128"), std::string::npos) << *list;
}

// The Home page started without the server's lists (no refresh at its creation); a Live
// Update brings the list and the Matching Proxy List shows it without a restart.
TEST_F(DesktopTest, ANewListShowsAtOnceAfterLiveUpdate) {
    cl::test::WebServer::Options served;
    served.list = "127.0.0.1:3128\n";
    cl::test::WebServer server(world_.dir() + "/server", served);
    ASSERT_TRUE(server.running());
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    ASSERT_TRUE(home);
    // Looks for the proxy anywhere in the combo's entries, since entries hold more than the
    // address.
    const auto shows = [home](const QString& proxy) {
        for (int i = 0; i < home->proxyCombo()->count(); ++i)
            if (home->proxyCombo()->itemText(i).contains(proxy)) return true;
        return false;
    };
    // quick() makes no list refresh at creation, so the served proxy is absent before the update.
    EXPECT_FALSE(shows("127.0.0.1:3128"));
    QSignalSpy refreshed(home, &cl::protection::ManualHomePage::listsRefreshed);
    // Live Update on the Options page is enough for the Home page to refresh its lists.
    QTest::mouseClick(desktop.optionsPage()->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(refreshed.wait(30000));
    EXPECT_TRUE(shows("127.0.0.1:3128"));
}

// The maker's server out of reach (ServerHost a closed loopback port) and no list of it yet:
// the Home page's empty Matching Proxy List says why, on the page and not in a message box, and
// the Proxy Driver says why it has nothing to test instead of a full bar over "0 of 0 tested".
// A list that arrives later takes the line away.
TEST_F(DesktopTest, TheServerOutOfReachIsSaidWhereTheListsShow) {
    const std::string server = RegStringValue(st::kServerHost).Get();
    const std::string why =
        "the maker's server at " + server + " cannot be reached: refused the connection";
    // Without the website list and with the server refusing, the Home page has nothing at all to
    // list.
    ASSERT_EQ(::unlink(cl::proxylist::listFilePath(cl::proxylist::kCLWebsiteFile).c_str()), 0);
    Desktop::Options options = quick();
    // Only this test asks for the refresh at creation, so the page learns why its list is empty.
    options.refreshLists = true;
    // The count before the Desktop, so any box the empty lists opened would show as a difference.
    const int boxes = MessageBox::openedCount();
    Desktop desktop(options);
    auto* home = desktop.homePage();
    ASSERT_TRUE(home);
    QSignalSpy refreshed(home, &cl::protection::ManualHomePage::listsRefreshed);
    ASSERT_TRUE(refreshed.wait(30000));
    EXPECT_EQ(home->proxyCombo()->count(), 0);
    EXPECT_FALSE(home->emptyListLine()->isHidden());
    EXPECT_EQ(home->emptyListLine()->text().toStdString(), "No proxies to list: " + why + ".");
    EXPECT_EQ(MessageBox::openedCount(), boxes);

    desktop.window().showPage(1);
    auto* driver = desktop.proxyDriverPage();
    ASSERT_TRUE(driver);
    driver->refresh();
    // The hint is found by its object name, since the page gives no accessor for it.
    auto* hint = driver->findChild<QLabel*>("EmptyTableHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->text().startsWith(QString::fromStdString("Nothing to test: " + why + ".")))
        << hint->text().toStdString();
    // Start with nothing to test leaves the bar at 0 and the tested label empty, not a full bar
    // over "0 of 0 tested".
    QTest::mouseClick(driver->startButton(), Qt::LeftButton);
    driver->refresh();
    EXPECT_EQ(driver->progressBar()->value(), 0);
    EXPECT_EQ(driver->testedLabel()->text(), "");

    // The server comes: a Live Update brings its list, and the empty state goes.
    cl::test::WebServer::Options served;
    served.list = "127.0.0.1:3128\n";
    cl::test::WebServer up(world_.dir() + "/server", served);
    ASSERT_TRUE(up.running());
    // Once a server runs, a Live Update fills the list, and the next listsRefreshed hides the
    // empty-list line.
    QTest::mouseClick(desktop.optionsPage()->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(refreshed.wait(30000));
    EXPECT_TRUE(home->emptyListLine()->isHidden());
    EXPECT_GT(home->proxyCombo()->count(), 0);
}

// Another program's download (here the command line's list refresh; clservice's in automatic
// mode is the same) rewrites the server lists while the desktop runs: the Matching Proxy List,
// the Home page's countries and the Proxy Driver's show the new list without a restart, and
// nothing of the old list stays.
TEST_F(DesktopTest, AListAnotherProgramDownloadsShowsAtOnce) {
    // The full Proxy Driver list holds only the first record, so Brazil appears in no country list
    // before the refresh.
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        cl::proxylist::listFilePath(cl::proxylist::kFullProxyDriverListFile),
        std::string(kRecords[0]) + "<br />\r\n"));
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    ASSERT_TRUE(home);
    desktop.window().showPage(1);
    auto* driver = desktop.proxyDriverPage();
    ASSERT_TRUE(driver);
    const auto holds = [](QComboBox* box, const QString& text) {
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i).contains(text)) return true;
        return false;
    };
    EXPECT_TRUE(holds(home->proxyCombo(), "192.0.2.10:8080"));
    EXPECT_FALSE(holds(home->countryBox(), "Brazil"));
    EXPECT_FALSE(holds(driver->checklist(), "Brazil"));

    cl::test::WebServer::Options served;
    served.list = "127.0.0.1:3128\n";
    served.countries = "127.0.0.0/8 Brazil\n";
    cl::test::WebServer server(world_.dir() + "/server", served);
    ASSERT_TRUE(server.running());
    // The command line runs as a separate program and rewrites the lists; the desktop learns of it
    // only through the files.
    const auto r = cl::test::runCli({"lists", "refresh"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // All three views must show the new list; the old record must be gone from the combo as well.
    EXPECT_TRUE(cl::test::waitFor([&] {
        return holds(home->proxyCombo(), "127.0.0.1:3128") && holds(home->countryBox(), "Brazil") &&
               holds(driver->checklist(), "Brazil");
    }));
    EXPECT_FALSE(holds(home->proxyCombo(), "192.0.2.10:8080"));
}

TEST_F(DesktopTest, LiveUpdateWithTheServerDownSaysSo) {
    // ServerHost names a port where nothing listens.
    const std::string server = "127.0.0.1:" + std::to_string(cl::test::freePort());
    RegStringValue(st::kServerHost).Set(server);
    Desktop desktop(quick());
    const std::string listFile = cl::proxylist::listFilePath(cl::proxylist::kProxyListFile);
    // The list file before the update; a failed update must leave it byte for byte the same,
    // absent included.
    const auto before = cl::platform::readFile(listFile);
    auto* options = desktop.optionsPage();
    QSignalSpy done(options, &cl::desktop::OptionsPage::updateFinished);
    QTest::mouseClick(options->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(done.wait(30000));
    // The server's address and what happened.
    EXPECT_EQ(options->statusLine()->text().toStdString(),
              "Proxy List Not Updated: the maker's server at " + server +
                  " cannot be reached: refused the connection");
    EXPECT_TRUE(options->updateButton()->isEnabled());
    EXPECT_EQ(cl::platform::readFile(listFile), before);
}

TEST_F(DesktopTest, AnUnusablePrefixIsExplainedInAMessageBox) {
    // A regular file named as the prefix, so preparePrefix gets "Not a directory".
    const std::string file = world_.dir() + "/not-a-folder";
    ASSERT_TRUE(cl::platform::writeFileAtomic(file, "x"));
    const std::string saved = std::getenv("CLOAKLINE_PREFIX");
    ::setenv("CLOAKLINE_PREFIX", file.c_str(), 1);
    // Prefix::reset makes the next use read CLOAKLINE_PREFIX again.
    cl::platform::Prefix::reset();
    MessageBox::clearAnswers();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    const bool usable = cl::desktop::preparePrefix();
    ::setenv("CLOAKLINE_PREFIX", saved.c_str(), 1);
    cl::platform::Prefix::reset();
    EXPECT_FALSE(usable);
    const std::string text = MessageBox::lastText().toStdString();
    // The message names the prefix and then the system's reason.
    EXPECT_NE(text.find("Cloakline cannot use the prefix " + file + ": "), std::string::npos)
        << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
}

// A second start whose first program never answers (hung, or its window gone): started
// from the menu, only a window can tell the user.
TEST_F(DesktopTest, ASecondStartThatGetsNoAnswerSaysSoInAWarning) {
    MessageBox::clearAnswers();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The handler notes the box's icon and answers Ok, so the box never waits.
    MessageBox::setNextHandler([&icon](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) icon = box->icon();
        return static_cast<int>(QMessageBox::Ok);
    });
    // No first program answers within 100 ms, so the call returns false after one warning box.
    EXPECT_FALSE(cl::desktop::showFirstInstance(std::chrono::milliseconds(100)));
    EXPECT_EQ(MessageBox::openedCount(), 1);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(MessageBox::lastText().toStdString(), cl::desktop::kMsgFirstInstanceSilent);
}

// The guide is written only where no file exists: a user's own file stays, and installing again
// still succeeds.
TEST_F(DesktopTest, UserGuideIsInstalledOnce) {
    const std::string path = cl::desktop::userGuidePath();
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(cl::desktop::installUserGuide());
    const auto text = cl::platform::readFile(path);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("<title>Cloakline - User Guide</title>"), std::string::npos);
    ASSERT_TRUE(cl::platform::writeFileAtomic(path, "mine"));
    EXPECT_TRUE(cl::desktop::installUserGuide());
    EXPECT_EQ(cl::platform::readFile(path).value_or(""), "mine");
}

TEST_F(DesktopTest, TestWindowShowsAFailureAndCancelStopsARunningTest) {
    // Nothing listens: the failure rows, FAIL 1.
    cl::tester::DialogProxyTester tester;
    MessageBox::setNextHandler([](QDialog& d) {
        auto& w = dynamic_cast<cl::tester::ProxyTestWindow&>(d);
        // The run ends with the bar at 100 and a single failure row.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.progressBar()->value() == 100; }, 30000));
        EXPECT_EQ(w.steps()->topLevelItemCount(), 1);
        EXPECT_EQ(w.steps()->topLevelItem(0)->text(0).toStdString(), cl::tester::kRowNotAvailable);
        EXPECT_EQ(w.steps()->topLevelItem(0)->text(1).toStdString(), cl::tester::kResponseFailure);
        EXPECT_EQ(w.progressBar()->value(), 100);
        EXPECT_EQ(w.statusLine()->text().toStdString(), cl::tester::kStatusFailedConnect);
        EXPECT_TRUE(w.startButton()->isEnabled());
        QTest::mouseClick(w.okButton(), Qt::LeftButton);
        return d.result();
    });
    EXPECT_EQ(tester.runTestWindow("127.0.0.1:" + std::to_string(cl::test::freePort())),
              cl::proxylist::kDialogOk);
    // The failed test stores FAIL 1.
    EXPECT_EQ(RegDwordValue(st::kFAIL).Get(), 1u);

    // A proxy that accepts and never answers: the test hangs in its speed step until Cancel.
    int port = 0;
    // The listener accepts connections into its queue and never answers, so the test stalls in its
    // speed step.
    cl::platform::UniqueFd silent(cl::test::listenLoopback(4, port));
    ASSERT_TRUE(silent);
    // FAIL is set back to 0 so the check at the end shows that the cancelled run wrote 1.
    RegDwordValue(st::kFAIL).Set(0);
    MessageBox::setNextHandler([](QDialog& d) {
        auto& w = dynamic_cast<cl::tester::ProxyTestWindow&>(d);
        // Row 2 is the download speed step; the test waits there until Cancel.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.steps()->topLevelItemCount() >= 3; }, 30000));
        EXPECT_EQ(w.steps()->topLevelItem(2)->text(0).toStdString(), cl::tester::kRowDownloadSpeed);
        EXPECT_TRUE(w.model().running());
        // Cancel stops the model before the click returns.
        QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
        EXPECT_FALSE(w.model().running());
        return d.result();
    });
    // A cancelled window answers kDialogCancel, and FAIL is 1 again.
    EXPECT_EQ(tester.runTestWindow("127.0.0.1:" + std::to_string(port)),
              cl::proxylist::kDialogCancel);
    EXPECT_EQ(RegDwordValue(st::kFAIL).Get(), 1u);
}

// Add New Proxy with a SOCKS5 server (microsocks): the test window names what it is, and the
// tested list stays as it was.
TEST_F(DesktopTest, AddNewProxyWithASocksServerNamesItAndLeavesTheTestedList) {
    cl::test::WebServer web(world_.dir() + "/web");
    ASSERT_TRUE(web.running());
    const cl::test::PortProgram socks = cl::test::microsocks();
    ASSERT_TRUE(socks.running());
    const std::string address = socks.address();
    Desktop desktop(quick());
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr);
    // Address and country of each row before the add, compared with the rows after it.
    std::vector<std::string> before;
    for (const auto& r : home->testedList().rows())
        before.push_back(r.address + "|" + r.country);
    QPushButton* add = nullptr;
    // The Add New Proxy button is found by its text, as the page gives no accessor for it.
    for (auto* b : home->findChildren<QPushButton*>())
        if (b->text().toStdString() == cl::protection::kAddNewProxyText) add = b;
    ASSERT_NE(add, nullptr);

    std::vector<std::pair<std::string, std::string>> rows;
    // The test window opens from the add dialog's OK, so the add dialog's handler queues the test
    // window's handler before pressing OK.
    MessageBox::setNextHandler([&](QDialog& d) {
        auto& dialog = dynamic_cast<cl::protection::AddProxyDialog&>(d);
        dialog.field()->setText(QString::fromStdString(address));
        MessageBox::setNextHandler([&](QDialog& t) {
            auto& w = dynamic_cast<cl::tester::ProxyTestWindow&>(t);
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.progressBar()->value() == 100; }, 30000));
            for (int i = 0; i < w.steps()->topLevelItemCount(); ++i)
                rows.emplace_back(w.steps()->topLevelItem(i)->text(0).toStdString(),
                                  w.steps()->topLevelItem(i)->text(1).toStdString());
            QTest::mouseClick(w.okButton(), Qt::LeftButton);
            return t.result();
        });
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        return d.result();
    });
    QTest::mouseClick(add, Qt::LeftButton);
    // The test fails with a reason row that calls the server SOCKS5, not an HTTP proxy.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {cl::tester::kRowNotAvailable, cl::tester::kResponseFailure},
                        {cl::tester::kRowReason, "it is a SOCKS5 server, not an HTTP proxy"}}));
    EXPECT_EQ(RegDwordValue(st::kFAIL).Get(), 1u);
    std::vector<std::string> after;
    for (const auto& r : home->testedList().rows())
        after.push_back(r.address + "|" + r.country);
    // A failed test adds nothing to the tested list, in its model or its view.
    EXPECT_EQ(after, before);
    EXPECT_EQ(home->testedView()->topLevelItemCount(), static_cast<int>(before.size()));
    desktop.shutdown();
}

}  // namespace
