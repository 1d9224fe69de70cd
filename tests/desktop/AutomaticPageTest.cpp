// The automatic Home page on the offscreen platform: the start-up chooses it by
// StartAutomaticMode and LastMode, the two switches put one Home page in place of the other,
// and Change IP / Restore IP run with the real clservice, a tinyproxy leaving from 127.0.0.2
// and the real maker's web server, the page following from the flows' threads.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/ServiceProgress.h"
#include "core/Settings.h"
#include "desktop/Desktop.h"
#include "desktop/MainWindow.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/UniqueFd.h"
#include "platform/inet/ConnectionOptions.h"
#include "platform/services/Services.h"
#include "protection/ProtectionController.h"
#include "protection/ProtectionOwner.h"
#include "protection/qt/AutomaticHomePage.h"
#include "protection/qt/ManualHomePage.h"
#include "proxylist/ListFiles.h"
#include "tests/support/DummyProcess.h"
#include "tests/support/FakeTunewright.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Net.h"
#include "tests/support/QtApp.h"
#include "tests/support/QtWait.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"
#include "ui/qt/MessageBox.h"

namespace cl::test {
namespace {

namespace settings = core::settings;
using protection::AutomaticHomePage;

class AutomaticPageTest : public PrefixTest {
  protected:
    void SetUp() override {
        qtApp();
        scopeProcessesToThisTest();
        ASSERT_TRUE(web_.running());
        ASSERT_TRUE(core::ensureInstalled());  // registers CLService with the clservice here
        core::RegDwordValue(settings::kLocalPort).Set(freePort());
    }
    static std::string lastMode() { return core::RegStringValue(settings::kLastMode).Get(); }
    // No exit wait, no workers, no list refresh, no pause before the address checks.
    static desktop::Desktop::Options quick() {
        return {std::chrono::milliseconds(0), false, false, std::chrono::milliseconds(0)};
    }
    // The automatic page's waits on the test's clock, the address checks without a pause.
    static protection::AutomaticMode::Options drivenBy(ManualClock& clock) {
        protection::AutomaticMode::Options options;
        options.clock = &clock;
        options.addressCheckDelay = std::chrono::milliseconds(0);
        return options;
    }

    WebServer web_{world_.dir() + "/web"};
    FakeTunewright tunewright_{world_.dir()};
    ServiceGuard guard_{"CLService"};
};

TEST_F(AutomaticPageTest, StartUpChoosesTheHomePageAndTheSwitchesSwapIt) {
    struct Case {
        unsigned startAutomatic;
        const char* lastMode;
        bool automatic;
    } cases[] = {{0, "", false}, {0, "Manual", false}, {0, "Automatic", true}, {1, "Manual", true}};
    for (const auto& c : cases) {
        core::RegDwordValue(settings::kStartAutomaticMode).Set(c.startAutomatic);
        core::RegStringValue(settings::kLastMode).Set(c.lastMode);
        desktop::Desktop d(quick());
        EXPECT_EQ(d.automaticPage() != nullptr, c.automatic) << c.startAutomatic << c.lastMode;
        EXPECT_EQ(d.homePage() != nullptr, !c.automatic);
        EXPECT_EQ(d.window().page(0), c.automatic ? static_cast<QWidget*>(d.automaticPage())
                                                  : static_cast<QWidget*>(d.homePage()));
        if (d.automaticPage()) {
            ASSERT_TRUE(waitFor([&] { return !d.automaticPage()->working(); }));
        }
    }

    // Automatic → manual → automatic, LastMode following.
    desktop::Desktop d(quick());
    ASSERT_TRUE(d.automaticPage());
    ASSERT_TRUE(waitFor([&] { return !d.automaticPage()->working(); }));
    d.automaticPage()->switchButton()->click();
    ASSERT_TRUE(waitFor([&] { return d.homePage() != nullptr; }));
    EXPECT_EQ(d.window().page(0), d.homePage());
    EXPECT_EQ(lastMode(), "Manual");
    EXPECT_EQ(d.window().stack()->count(), 6);
    d.homePage()->switchToAutomaticButton()->click();
    ASSERT_TRUE(d.automaticPage());
    EXPECT_EQ(d.window().page(0), d.automaticPage());
    EXPECT_EQ(lastMode(), "Automatic");
    ASSERT_TRUE(waitFor([&] { return !d.automaticPage()->working(); }));
}

// MyProxies.txt keeps no times or speeds, so a manual page made anew would show "Not Tested"
// for proxies tested minutes before: the results of this run come back after a switch of
// mode, for the rows that are still the same proxy.
TEST_F(AutomaticPageTest, TheTestedListKeepsItsResultsAcrossASwitchOfMode) {
    core::RegStringValue(settings::kLastMode).Set("Manual");
    ASSERT_TRUE(proxylist::writeMyProxies(
        {{"192.0.2.10:8080", "Chile", "", ""}, {"192.0.2.11:3128", "Peru", "", ""}}));
    desktop::Desktop d(quick());
    ASSERT_NE(d.homePage(), nullptr);
    d.homePage()->testedList().record(
        {"192.0.2.10:8080", "Chile", "120.50 millisecs", "35.20 KB/s"});
    ASSERT_TRUE(d.homePage()->testedList().save());

    d.homePage()->switchToAutomaticButton()->click();
    ASSERT_NE(d.automaticPage(), nullptr);
    ASSERT_TRUE(waitFor([&] { return !d.automaticPage()->working(); }));
    d.automaticPage()->switchButton()->click();
    ASSERT_TRUE(waitFor([&] { return d.homePage() != nullptr; }));

    QTreeWidget* view = d.homePage()->testedView();
    ASSERT_EQ(view->topLevelItemCount(), 2);
    const QStringList expected[] = {{"192.0.2.10:8080", "Chile", "120.50 millisecs", "35.20 KB/s"},
                                    {"192.0.2.11:3128", "Peru", "Not Tested", "N/A"}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(view->topLevelItem(row)->text(column), expected[row][column])
                << row << "," << column;
}

TEST_F(AutomaticPageTest, ChangeIpAndRestoreIpWithTheRealService) {
    Tinyproxy proxy(world_.dir() + "/proxy", "Bind 127.0.0.2");
    ASSERT_TRUE(proxy.running());
    ASSERT_TRUE(proxylist::writeMyProxies({{proxy.address(), "Germany", "", ""}}));

    protection::AutomaticMode::Options options;
    options.addressCheckDelay = std::chrono::milliseconds(50);
    AutomaticHomePage page(nullptr, options);
    page.show();
    ASSERT_TRUE(waitFor([&] { return !page.working(); }));
    EXPECT_EQ(page.realAddress()->text(), "127.0.0.1");
    EXPECT_EQ(page.visibleAddress()->text(), "127.0.0.1");
    EXPECT_TRUE(page.changeButton()->isEnabled());

    bool finished = false, ok = false;
    QObject::connect(&page, &AutomaticHomePage::flowFinished, [&](bool good) {
        finished = true;
        ok = good;
    });
    page.changeButton()->click();
    EXPECT_FALSE(page.changeButton()->isEnabled());
    // What the real service publishes reaches the page while the change waits for it.
    std::set<std::string> shown;
    ASSERT_TRUE(waitFor(
        [&] {
            shown.insert(page.progressLabel()->text().toStdString());
            return finished;
        },
        120000));
    EXPECT_TRUE(shown.count("Serving through " + proxy.address() + "."))
        << ::testing::PrintToString(shown);
    EXPECT_TRUE(ok);
    EXPECT_EQ(page.visibleAddress()->text(), "127.0.0.2");
    EXPECT_EQ(page.proxyInUse()->text().toStdString(), proxy.address());
    EXPECT_TRUE(page.messageField()->isHidden());
    EXPECT_TRUE(page.changeButton()->isEnabled());
    EXPECT_TRUE(page.restoreButton()->isEnabled());

    finished = false;
    page.restoreButton()->click();
    ASSERT_TRUE(waitFor([&] { return finished; }, 60000));
    EXPECT_EQ(page.visibleAddress()->text(), "127.0.0.1");
    EXPECT_EQ(page.proxyInUse()->text(), "");
    EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 0u);
    const auto words = tunewright_.words(2);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words.front(), "2config_invisible");
    EXPECT_EQ(words.back(), "3unconfig_invisible");
}

// The page follows the service's progress file while a change runs: what the service publishes
// (here written by the test in the service's format, with a stand-in service that never gets
// ready) shows as counts, a bar and the proxy under test, and a failed change names the
// service's reason; a change that succeeds shows the protection on.
TEST_F(AutomaticPageTest, ProgressFollowsTheServiceAndAFailureSaysWhy) {
    ASSERT_TRUE(platform::Services::install(core::kServiceName, programPath("cl_test_service")));
    ::unsetenv("CL_TEST_SERVICE_MODE");
    core::RegDwordValue(settings::kTimeOut).Set(3);
    core::RegDwordValue(settings::kRetry).Set(0);
    ManualClock clock;
    AutomaticHomePage page(nullptr, drivenBy(clock));
    page.show();
    ASSERT_TRUE(waitFor([&] { return !page.working(); }));
    EXPECT_EQ(page.stateLabel()->text(), "Not protected");
    EXPECT_EQ(page.status().state, AutomaticHomePage::Status::State::Off);

    bool finished = false, ok = true;
    QObject::connect(&page, &AutomaticHomePage::flowFinished, [&](bool good) {
        finished = true;
        ok = good;
    });
    page.changeButton()->click();
    EXPECT_EQ(page.stateLabel()->text(), "Changing your IP address");
    EXPECT_EQ(page.status().state, AutomaticHomePage::Status::State::Changing);
    // What the service publishes comes after its start.
    ASSERT_TRUE(
        waitFor([] { return platform::Services::status(core::kServiceName) == "running"; }));

    using Phase = core::ServiceProgress::Phase;
    struct Step {
        core::ServiceProgress progress;
        const char* shown;
        int barMax, barValue;
    } steps[] = {
        {{Phase::Starting, 0, 0, 0, "", "", "", ""},
         "Starting the service and gathering proxies...",
         0,
         0},
        {{Phase::Testing, 4, 1, 0, "192.0.2.1:8080", "", "", ""},
         "Testing proxies: 1 of 4 tested, 0 passed. Trying 192.0.2.1:8080.",
         4,
         1},
        {{Phase::Testing, 4, 3, 1, "", "", "", ""},
         "Testing proxies: 3 of 4 tested, 1 passed.",
         4,
         3},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(core::writeServiceProgress(step.progress));
        EXPECT_TRUE(waitFor([&] { return page.progressLabel()->text() == step.shown; }, 10000))
            << page.progressLabel()->text().toStdString();
        EXPECT_EQ(page.busyIndicator()->maximum(), step.barMax);
        EXPECT_EQ(page.busyIndicator()->value(), step.barMax ? step.barValue : -1);
    }

    // The service gives up; the readiness waits run out.
    core::ServiceProgress failed{Phase::Failed,
                                 4,
                                 4,
                                 0,
                                 "",
                                 "",
                                 "",
                                 "no proxy passed: every "
                                 "exit was your own address"};
    ASSERT_TRUE(core::writeServiceProgress(failed));
    ASSERT_TRUE(waitFor(
        [&] {
            if (clock.sleepers() > 0) clock.advance(protection::kReadyWait);
            return finished;
        },
        60000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(page.messageField()->text().toStdString(), protection::kMsgChangeFailed);
    EXPECT_EQ(page.reasonLabel()->text(), "Why: No proxy passed: every exit was your own address.");
    EXPECT_TRUE(page.reasonLabel()->isVisible());
    // The browsers still point at the stopped local port: no web until Restore IP.
    EXPECT_EQ(page.stateLabel()->text(), "No web until Restore IP");
    EXPECT_EQ(page.hintLabel()->text().toStdString(),
              "Your browsers still point at Cloakline's local port " +
                  browsercfg::relayProxyText() +
                  ", which nothing serves now: they reach no web site until you press Restore IP.");
    EXPECT_EQ(platform::inet::currentConnectionOptions().proxyServer.value_or(""),
              browsercfg::relayProxyText());
    EXPECT_EQ(page.status().state, AutomaticHomePage::Status::State::Failed);

    // A change that succeeds: the service reports ready at once.
    ::setenv("CL_TEST_SERVICE_MODE", "ready", 1);
    core::RegStringValue(settings::kAutomaticProxy).Set("198.51.100.7:3128");
    finished = false;
    page.changeButton()->click();
    // A readiness wait ends only once the service has set Ready, so the next read finds it.
    ASSERT_TRUE(waitFor(
        [&] {
            if (clock.sleepers() > 0 && core::RegDwordValue(settings::kReady).Get() == 1)
                clock.advance(protection::kReadyWait);
            return finished;
        },
        60000));
    ::unsetenv("CL_TEST_SERVICE_MODE");
    EXPECT_TRUE(ok);
    EXPECT_EQ(page.stateLabel()->text(), "Protected automatically");
    EXPECT_EQ(page.status().state, AutomaticHomePage::Status::State::On);
    EXPECT_EQ(page.status().proxy, "198.51.100.7:3128");
    EXPECT_FALSE(page.reasonLabel()->isVisible());
    page.restoreButton()->click();
    ASSERT_TRUE(waitFor(
        [&] {
            if (clock.sleepers() > 0) clock.advance(protection::kReadyWait);
            return !page.mode().running();
        },
        60000));
    EXPECT_TRUE(waitFor([&] { return page.stateLabel()->text() == "Not protected"; }, 10000));
}

// The maker's server out of reach and no list: the real service says so at once and the change
// fails on that word. The readiness clock moves one wait at a time, and only once the service
// has published its failure: the change ends on the next look instead of running out TimeOut x
// (Retry + 1) waits.
TEST_F(AutomaticPageTest, ChangeIpWithTheServerOutOfReachFailsOnTheServicesFirstWord) {
    const std::string server = "127.0.0.1:" + std::to_string(freePort());
    core::RegStringValue(settings::kServerHost).Set(server);
    core::RegDwordValue(settings::kTimeOut).Set(30);
    core::RegDwordValue(settings::kRetry).Set(2);
    ManualClock clock;
    AutomaticHomePage page(nullptr, drivenBy(clock));
    page.show();
    ASSERT_TRUE(waitFor([&] { return !page.working(); }));
    bool finished = false, ok = true;
    QObject::connect(&page, &AutomaticHomePage::flowFinished, [&](bool good) {
        finished = true;
        ok = good;
    });
    page.changeButton()->click();
    int waitsAfterTheWord = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto p = core::readServiceProgress();
            if (clock.sleepers() > 0 && p && p->phase == core::ServiceProgress::Phase::Failed) {
                clock.advance(protection::kReadyWait);
                ++waitsAfterTheWord;
            }
            return finished;
        },
        60000))
        << platform::readFile(core::serviceProgressPath()).value_or("(no progress)")
        << platform::readFile(platform::Prefix::runDir() + "/clservice.log").value_or("(no log)");
    EXPECT_FALSE(ok);
    EXPECT_LE(waitsAfterTheWord, 1);
    EXPECT_EQ(page.reasonLabel()->text().toStdString(),
              "Why: No proxy passed: the maker's server at " + server +
                  " cannot be reached (refused the connection), and the proxy lists hold no "
                  "proxy to test.");
    EXPECT_EQ(page.status().state, AutomaticHomePage::Status::State::Failed);
    EXPECT_NE(platform::Services::status(core::kServiceName), "running");
}

// The manual page's Enable while automatic protection runs (a change made by "cloakline-cli
// auto change" beside it): refused in a warning that names it, and the service keeps its
// port and the browsers.
TEST_F(AutomaticPageTest, ManualEnableWhileAutomaticProtectionIsOnIsRefusedInAWarning) {
    ASSERT_TRUE(platform::Services::install(core::kServiceName, programPath("cl_test_service")));
    ASSERT_TRUE(platform::Services::start(core::kServiceName));
    ASSERT_TRUE(waitForStatus(core::kServiceName, "running"));
    core::RegDwordValue(settings::kUseProxyAutomatic).Set(1);
    core::RegStringValue(settings::kLastMode).Set("Manual");
    desktop::Desktop d(quick());
    protection::ManualHomePage* home = d.homePage();
    ASSERT_NE(home, nullptr);

    ui::MessageBox::clearAnswers();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ui::MessageBox::setNextHandler([&icon](QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) icon = box->icon();
        return static_cast<int>(QMessageBox::Ok);
    });
    home->proxyCombo()->setEditText("192.0.2.10:8080");
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    EXPECT_EQ(ui::MessageBox::openedCount(), 1);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(ui::MessageBox::lastText().toStdString(), "\n\n" + protection::automaticOnMessage());
    EXPECT_FALSE(d.controller().enabled());
    EXPECT_EQ(platform::Services::status(core::kServiceName), "running");
    EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 1u);
    EXPECT_EQ(core::RegDwordValue(settings::kUseProxy).Get(), 0u);
    ui::MessageBox::clearAnswers();
}

// Exit while a change waits for the service: the change is stopped before the service, so
// nothing starts the service again, and automatic protection is off afterwards.
TEST_F(AutomaticPageTest, ExitDuringAChangeLeavesNoServiceBehind) {
    // No proxy for the service to choose: it never reports ready.
    ASSERT_TRUE(proxylist::writeMyProxies({}));
    core::RegDwordValue(settings::kTimeOut).Set(600);
    core::RegDwordValue(settings::kRetry).Set(3);
    core::RegStringValue(settings::kLastMode).Set("Automatic");
    desktop::Desktop d(quick());
    AutomaticHomePage* page = d.automaticPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return !page->working(); }));
    page->changeButton()->click();
    ASSERT_TRUE(
        waitFor([&] { return platform::Services::status(core::kServiceName) == "running"; }));
    ASSERT_TRUE(page->mode().running());

    bool finished = false;
    QObject::connect(&d, &desktop::Desktop::finished, [&] { finished = true; });
    d.shutdown();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_FALSE(page->mode().running()) << "the change would start the service again";
    EXPECT_EQ(platform::Services::status(core::kServiceName), "stopped");
    EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 0u);
    EXPECT_EQ(tunewright_.words(2).back(), "3unconfig_invisible");
}

// Closing the page while its address check hangs on a server that accepts and never answers:
// the check is stopped, so the page goes at once instead of after the exchange's time-outs
// (a minute for the answer, three attempts).
TEST_F(AutomaticPageTest, ClosingWhileAnAddressCheckHangsReturnsPromptly) {
    int port = 0;
    const platform::UniqueFd silent(listenLoopback(4, port));
    ASSERT_TRUE(silent);
    core::RegStringValue(settings::kServerHost).Set("127.0.0.1:" + std::to_string(port));
    protection::AutomaticMode::Options options;
    options.addressCheckDelay = std::chrono::milliseconds(0);
    auto page = std::make_unique<AutomaticHomePage>(nullptr, options);
    page->show();
    // The check's connection waits in the listener's queue: the exchange has begun.
    pollfd queued{silent.get(), POLLIN, 0};
    ASSERT_TRUE(waitFor([&] { return ::poll(&queued, 1, 0) == 1; }));
    EXPECT_TRUE(page->working());
    EXPECT_FALSE(page->changeButton()->isEnabled());
    EXPECT_EQ(page->realAddress()->text(), "Checking...");

    const auto start = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace cl::test
