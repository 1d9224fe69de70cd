// The desktop program's main path end to end: the window (offscreen) fills its lists from a
// real cloakline-webserver whose list offers a real tinyproxy, the user picks that proxy (it
// passes the test window), presses Enable, and a real Firefox, configured by the real
// Tunewright, loads a page through the relay and the proxy; after Disable the next load goes
// straight to the origin.
//
// Firefox makes background requests of its own, so the scene runs in private network and
// process namespaces that hold only loopback; whatever still runs at the end dies with them.
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/Desktop.h"
#include "desktop/MainWindow.h"
#include "platform/base/AtomicFile.h"
#include "protection/ProtectionController.h"
#include "protection/qt/ManualHomePage.h"
#include "relay/LocalProxyRelay.h"
#include "tester/qt/ProxyTestWindow.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Net.h"
#include "tests/support/OriginServer.h"
#include "tests/support/Process.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/WebServer.h"
#include "ui/qt/MessageBox.h"

namespace {

namespace fs = std::filesystem;
namespace st = cl::core::settings;
using namespace std::chrono_literals;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;

template <class F>
bool eventually(F f, std::chrono::milliseconds bound = 30s) {
    return QTest::qWaitFor(f, static_cast<int>(bound.count()));
}

class DesktopE2eTest : public cl::test::PrefixTest {
  protected:
    void makeProfile() {
        profile_ = world_.home() + "/.mozilla/firefox/e2e.default";
        prefs_ = profile_ + "/prefs.js";
        fs::create_directories(profile_);
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            world_.home() + "/.mozilla/firefox/profiles.ini",
            "[Profile0]\nName=default\nIsRelative=1\nPath=e2e.default\nDefault=1\n\n"
            "[General]\nStartWithLastProfile=1\nVersion=2\n"));
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            prefs_, "// Mozilla User Preferences\n\nuser_pref(\"network.proxy.type\", 0);\n"));
        // Loopback pages may take a proxy at all (Firefox never proxies 127.0.0.1 otherwise);
        // a blank start keeps the browser's own requests few.
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            profile_ + "/user.js",
            "user_pref(\"network.proxy.allow_hijacking_localhost\", true);\n"
            "user_pref(\"browser.startup.page\", 0);\n"
            "user_pref(\"browser.startup.homepage\", \"about:blank\");\n"
            "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
            "user_pref(\"app.update.disabledForTesting\", true);\n"
            "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"));
    }
    std::string prefs() const { return cl::platform::readFile(prefs_).value_or(""); }

    // Loads the page with a headless Firefox until the origin saw a request that passes the
    // check, then stops the browser (it never ends by itself on an error page).
    bool load(const std::string& url, cl::test::OriginServer& origin,
              const std::function<bool(const std::string&)>& check) {
        cl::test::Process firefox({"firefox-esr", "--headless", "--no-remote", "--profile",
                                   profile_, "--screenshot", world_.dir() + "/shot.png", url},
                                  world_.dir() + "/firefox.out", world_.dir() + "/firefox.err");
        const bool ok = eventually([&] { return check(origin.lastHead()); }, 40s);
        firefox.stop(5s);
        return ok;
    }

    std::string profile_, prefs_;
};

TEST_F(DesktopE2eTest, PickEnableBrowseDisable) {
    if (!cl::test::insideLoopbackNamespace()) {
        for (const char* program : {"firefox-esr", "tinyproxy"})
            if (!cl::test::onPath(program)) GTEST_SKIP() << program << " is not installed";
        const auto run = cl::test::runInLoopbackNamespace("DesktopE2eTest.*", "", {}, 200s);
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }

    // ---- inside the namespaces ----
    cl::test::clearProxyEnvironment();
    ::setenv("CLOAKLINE_PROCESS_SCOPE", std::to_string(::getpid()).c_str(), 1);
    makeProfile();
    ASSERT_TRUE(cl::core::ensureInstalled());
    const auto installed =
        cl::test::run({cl::test::programPath("tunewright"), "--install"}, "", 30s);
    ASSERT_EQ(installed.exitCode, 0) << installed.err;

    cl::test::OriginServer origin;
    ASSERT_TRUE(origin.running());
    origin.setPage("<html><body>origin</body></html>");
    cl::test::Tinyproxy upstream(world_.dir() + "/tinyproxy");
    ASSERT_TRUE(upstream.running());
    cl::test::WebServer::Options served;
    served.list = upstream.address() + "->Germany (anonymous) <supports POST><br />\n";
    cl::test::WebServer server(world_.dir() + "/server", served);
    ASSERT_TRUE(server.running());

    const int relayPort = cl::test::freePort();
    RegDwordValue(st::kLocalPort).Set(static_cast<unsigned>(relayPort));
    RegDwordValue(st::kMozilla).Set(1);
    RegDwordValue(st::kRememberMozilla).Set(1);
    RegDwordValue(st::kCLWebsite).Set(1);
    RegDwordValue(st::kFirstRunPage1).Set(0);  // a returning user: the page without its panel

    cl::test::qtApp();
    cl::desktop::Desktop desktop({0ms, false, true});
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr);
    desktop.window().show();
    QSignalSpy refreshed(home, &cl::protection::ManualHomePage::listsRefreshed);
    ASSERT_TRUE(refreshed.wait(60000));

    // Pick the proxy: it is tested in the test window first and joins the tested list.
    ASSERT_GE(home->proxyCombo()->count(), 1);
    ASSERT_EQ(home->proxyCombo()->itemText(0).toStdString().rfind(upstream.address(), 0), 0u);
    cl::ui::MessageBox::setNextHandler([](QDialog& d) {
        auto& w = dynamic_cast<cl::tester::ProxyTestWindow&>(d);
        EXPECT_TRUE(eventually([&] { return w.model().result() != 0; }, 60s));
        EXPECT_EQ(w.model().result(), 1);
        QTest::mouseClick(w.okButton(), Qt::LeftButton);
        return d.result();
    });
    emit home->proxyCombo()->activated(0);
    EXPECT_EQ(RegDwordValue(st::kFAIL).Get(), 0u);
    ASSERT_EQ(home->testedView()->topLevelItemCount(), 1);
    EXPECT_EQ(home->testedView()->topLevelItem(0)->text(0).toStdString(), upstream.address());

    // Enable: the relay listens, Tunewright points Firefox at it.
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    ASSERT_TRUE(desktop.controller().enabled());
    EXPECT_TRUE(cl::test::waitForPort(relayPort));
    const std::string portPref =
        "user_pref(\"network.proxy.http_port\", " + std::to_string(relayPort) + ");";
    ASSERT_TRUE(eventually([&] { return prefs().find(portPref) != std::string::npos; })) << prefs();
    EXPECT_TRUE(load(origin.url("/page"), origin, [](const std::string& head) {
        return head.find("tinyproxy") != std::string::npos;
    })) << origin.lastHead();

    // Disable: Firefox is taken off the relay and goes straight to the origin.
    QTest::mouseClick(home->enableButton(), Qt::LeftButton);
    EXPECT_FALSE(desktop.controller().enabled());
    ASSERT_TRUE(eventually([&] {
        return prefs().find("network.proxy.http_port") == std::string::npos;
    })) << prefs();
    EXPECT_TRUE(load(origin.url("/page?direct"), origin, [](const std::string& head) {
        return head.rfind("GET /page?direct ", 0) == 0 &&
               head.find("tinyproxy") == std::string::npos;
    })) << origin.lastHead();

    QSignalSpy finished(&desktop, &cl::desktop::Desktop::finished);
    desktop.shutdown();
    EXPECT_TRUE(finished.wait(10000));
}

}  // namespace
