// A soak of protection on a loaded machine: enable, switch and disable through the desktop
// program's Home page (real clicks), and `cloakline-cli protect` runs in between, with the real
// Tunewright and a CPU hog beside them. After every cycle, once the words given have ended,
// the connection options, UseProxy and KDE's proxy settings (kioslaverc of the test's HOME)
// say what the page last showed. Bounded: a fixed number of cycles, each waited for on events.
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/Desktop.h"
#include "desktop/MainWindow.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/desktopproxy/KdeProxy.h"
#include "platform/inet/ConnectionOptions.h"
#include "protection/ProtectionController.h"
#include "protection/qt/ManualHomePage.h"
#include "proxylist/ListFiles.h"
#include "relay/LocalProxyRelay.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempPrefix.h"
#include "ui/qt/MessageBox.h"

namespace {

namespace fs = std::filesystem;
namespace st = cl::core::settings;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kCycles = 40;  // the sanitizers make every process several times slower
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kCycles = 40;
#else
constexpr int kCycles = 100;
#endif
#else
constexpr int kCycles = 100;
#endif

constexpr const char* kUserKde = "[Proxy Settings]\nProxyType=0\n";

void doubleClick(QTreeWidget* view, int row) {
    const QPoint at = view->visualItemRect(view->topLevelItem(row)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

class ProtectionSoakTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        cl::test::qtApp();
        cl::ui::MessageBox::clearAnswers();
        ASSERT_TRUE(cl::core::ensureInstalled());
        // The pages as a returning user sees them (no first-run panel).
        RegDwordValue(st::kFirstRunPage1).Set(0);
        RegDwordValue(st::kFirstRunPage2).Set(0);
        RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
        localPort_ = cl::test::freePort();
        RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(localPort_));
        fs::create_directories(world_.home() + "/.config");
        ASSERT_TRUE(cl::platform::writeFileAtomic(kioslaverc(), kUserKde));
        // The real Tunewright behind a note of every word that ended.
        ::setenv("CL_TEST_REAL", cl::test::programPath("tunewright").c_str(), 1);
        ::setenv("CL_TEST_DONE", done_.c_str(), 1);
        const std::string exe = RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            exe, "#!/bin/sh\n\"$CL_TEST_REAL\" \"$1\"\necho \"$1\" >> \"$CL_TEST_DONE\"\n"));
        ::chmod(exe.c_str(), 0755);
        // Two proxies in the tested list to switch between (closed loopback ports: nothing
        // is fetched through them).
        for (int i = 0; i < 2; ++i)
            proxies_[i] = "127.0.0.1:" + std::to_string(cl::test::freePort());
        ASSERT_TRUE(cl::proxylist::writeMyProxies(
            {{proxies_[0], "Germany", "", ""}, {proxies_[1], "Japan", "", ""}}));
    }
    std::string kioslaverc() const { return world_.home() + "/.config/kioslaverc"; }

    // Every word given so far has ended.
    bool wordsSettled() const {
        const auto end = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            unsigned long long given = 0;
            const std::string tickets =
                cl::platform::readFile(cl::platform::Prefix::runDir() + "/tunewright-ticket")
                    .value_or("0");
            std::sscanf(tickets.c_str(), "%llu", &given);
            const std::string done = cl::platform::readFile(done_).value_or("");
            unsigned long long ended = 0;
            for (const char c : done)
                ended += c == '\n';
            if (ended >= given) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    // What the settings say matches the page: on (pointed at the relay) or off (direct, the
    // user's own KDE settings).
    void expectState(bool on, int cycle) const {
        SCOPED_TRACE("cycle " + std::to_string(cycle) + (on ? ", on" : ", off"));
        ASSERT_TRUE(wordsSettled());
        const auto o = cl::platform::inet::currentConnectionOptions();
        const std::string relay = "127.0.0.1:" + std::to_string(localPort_);
        EXPECT_EQ(RegDwordValue(st::kUseProxy).Get(), on ? 1u : 0u);
        if (on) {
            EXPECT_EQ(o.flags.value_or(0), 3u);
            EXPECT_EQ(o.proxyServer.value_or(""), relay);
            EXPECT_EQ(cl::platform::desktopproxy::KdeProxy().pointsAt().value_or(""), relay);
        } else {
            EXPECT_EQ(o.flags.value_or(0), 1u);
            EXPECT_EQ(cl::platform::readFile(kioslaverc()).value_or(""), kUserKde);
        }
    }

    int localPort_ = 0;
    std::string proxies_[2];
    std::string done_ = world_.dir() + "/done";
};

TEST_F(ProtectionSoakTest, HundredCyclesAcrossTheDesktopAndProtectOnALoadedMachine) {
    cl::test::Process hog({"/bin/sh", "-c", "while :; do :; done"});
    ASSERT_TRUE(hog.started());
    cl::desktop::Desktop desktop({0ms, false, false});
    desktop.window().show();
    auto* home = desktop.homePage();
    ASSERT_NE(home, nullptr);
    const std::string cli = cl::test::programPath("cloakline-cli");
    const auto started = std::chrono::steady_clock::now();
    bool on = false;
    for (int cycle = 0; cycle < kCycles && !HasFatalFailure(); ++cycle) {
        if (cycle % 5 == 4) {
            // `protect` between the desktop's own cycles; the page is off meanwhile.
            if (on) {
                QTest::mouseClick(home->enableButton(), Qt::LeftButton);
                on = false;
            }
            const std::string out = world_.dir() + "/protect.out";
            fs::remove(out);
            cl::test::Process protect({cli, "protect", proxies_[cycle % 2]}, out);
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (cl::platform::readFile(out).value_or("").find("enabled") == std::string::npos) {
                ASSERT_LT(std::chrono::steady_clock::now(), end) << "protect did not enable";
                ASSERT_FALSE(protect.wait(0ms).has_value()) << "protect ended";
                std::this_thread::sleep_for(5ms);
            }
            expectState(true, cycle);
            ASSERT_EQ(::kill(protect.pid(), SIGTERM), 0);
            const auto status = protect.wait(30s);
            ASSERT_TRUE(status.has_value());
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
            expectState(false, cycle);
            continue;
        }
        // Enable with a proxy of the tested list (a double click puts it into the combo)...
        if (!on) {
            doubleClick(home->testedView(), cycle % 2);
            QTest::mouseClick(home->enableButton(), Qt::LeftButton);
            on = true;
        }
        // ...switch to the other one now and then...
        if (cycle % 2 == 1) doubleClick(home->testedView(), (cycle + 1) % 2);
        // ...and disable, or leave it on for the next cycle.
        if (cycle % 3 != 2) {
            QTest::mouseClick(home->enableButton(), Qt::LeftButton);
            on = false;
        }
        ASSERT_EQ(home->statusLabel()->text().toStdString(), on ? "ENABLED -" : "DISABLED -");
        expectState(on, cycle);
    }
    if (on) {
        QTest::mouseClick(home->enableButton(), Qt::LeftButton);
        expectState(false, kCycles);
    }
    hog.stop();
    std::printf("%d cycles in %.1f s\n", kCycles,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace
