// The automatic-mode flows against the real service control and a stand-in service, with the
// readiness wait driven by a manual clock: the handshake table, Restore IP, the mode switches
// and the start-up choice of the Home page. Tunewright is a script that notes its words.
#include "protection/AutomaticMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "browsercfg/InternetSettings.h"
#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/inet/ConnectionOptions.h"
#include "platform/registry/Registry.h"
#include "platform/services/Services.h"
#include "tester/AddressCheck.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Net.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

using platform::Services;
using protection::AutomaticMode;
using namespace std::chrono_literals;
namespace settings = core::settings;
namespace inet = platform::inet;

// The manual clock, counting the waits made on it.
class CountingClock final : public core::Clock {
  public:
    // The flow only ever sees the manual clock's time, so time moves only when a test calls
    // advance on it.
    time_point now() const override { return manual.now(); }
    // Counts each wait before passing it on with the same stop token; ChangeIpHandshake resets
    // this count per case and compares it with the table.
    bool sleepFor(std::chrono::milliseconds d, const core::StopToken* stop) override {
        ++sleeps;
        return manual.sleepFor(d, stop);
    }
    ManualClock manual;
    // Atomic because the flow's thread increments it while the test thread resets and reads it.
    std::atomic<int> sleeps{0};
};

// Everything the flows showed, in order.
struct Shown {
    // Guards every field below: the view's callbacks run on the flow's thread, while the test
    // reads the fields only after taking lock().
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<bool> busy;
    // Holds the last pair passed to the buttons callback, both enabled before any call.
    std::pair<bool, bool> buttons{true, true};
    // Starts as "(none)", so an empty proxy seen later shows that proxyInUse was really called
    // with "".
    std::string visible, real, proxy = "(none)";
    std::vector<std::pair<AutomaticMode::Flow, bool>> finished;
    int starts = 0;  // "starting CLService" progress lines

    // lock() returns a temporary unique_lock that lives to the end of the full expression, so in
    // each callback the comma operator keeps the mutex held while the push or assignment runs.
    AutomaticMode::View view() {
        AutomaticMode::View v;
        v.message = [this](const std::string& t) { lock(), messages.push_back(t); };
        v.busy = [this](bool on) { lock(), busy.push_back(on); };
        v.buttons = [this](bool c, bool r) { lock(), buttons = {c, r}; };
        v.realAddress = [this](const std::string& a) { lock(), real = a; };
        v.visibleAddress = [this](const std::string& a) { lock(), visible = a; };
        v.proxyInUse = [this](const std::string& p) { lock(), proxy = p; };
        v.progress = [this](const std::string& line) {
            // Only this exact progress line is counted; any other progress text is dropped.
            if (line == "starting CLService") lock(), ++starts;
        };
        v.finished = [this](AutomaticMode::Flow f, bool ok) {
            lock(), finished.emplace_back(f, ok);
        };
        return v;
    }
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex); }
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 10s) {
    // Polls on the real steady clock every 5 ms, not on the manual clock; pred is checked at least
    // once, and false comes back only after the timeout has passed with pred still false.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class AutomaticModeTest : public PrefixTest {
  protected:
    void SetUp() override {
        // The product is installed and the service is registered to run the cl_test_service
        // program; CL_TEST_SERVICE_LOG tells that program which file serviceStarts later reads.
        ASSERT_TRUE(core::ensureInstalled());
        ASSERT_TRUE(Services::install(core::kServiceName, programPath("cl_test_service")));
        ::setenv("CL_TEST_SERVICE_LOG", serviceLog_.c_str(), 1);
        ::unsetenv("CL_TEST_SERVICE_MODE");
        // Tunewright: a script that notes each command word.
        const std::string tunewright =
            core::RegStringValue(settings::kAppPath).Get() + "Tunewright.exe";
        // The script appends its first argument and a newline to tunewright.log, which is the word
        // plus "\n" that tunewrightGot searches for; chmod makes it runnable.
        ASSERT_TRUE(platform::writeFileAtomic(
            tunewright, "#!/bin/sh\necho \"$1\" >> '" + world_.dir() + "/tunewright.log'\n"));
        ::chmod(tunewright.c_str(), 0755);
        // The maker's server is not there: address checks give "Unable to detect" at once.
        platform::Registry::setValue(platform::Hive::LocalMachine, settings::kProductKey,
                                     "ServerHost", platform::kRegSz,
                                     "127.0.0.1:" + std::to_string(freePort()) + '\0');
        // A fresh free port is stored as LocalPort for each test; relayText builds the expected
        // proxy server from the same value.
        localPort_ = freePort();
        core::RegDwordValue(settings::kLocalPort).Set(localPort_);
    }
    // Clears the service mode so no later test inherits "ready".
    void TearDown() override { ::unsetenv("CL_TEST_SERVICE_MODE"); }

    // Points the flow at the counting clock and removes the delay before the address check.
    AutomaticMode::Options options() {
        AutomaticMode::Options o;
        o.clock = &clock_;
        o.addressCheckDelay = 0ms;
        return o;
    }
    // Moves the clock on whenever the flow waits on it (once the service it waits for has
    // reported), until the flow ends.
    void drive(AutomaticMode& mode) {
        // The clock advances by kReadyWait only while something sleeps on it and the service
        // reports running, so a wait never expires before the service has started; mode.wait()
        // then ends the flow's thread.
        while (mode.running()) {
            if (clock_.manual.sleepers() > 0 && Services::status(core::kServiceName) == "running")
                clock_.manual.advance(protection::kReadyWait);
            std::this_thread::sleep_for(1ms);
        }
        mode.wait();
    }
    // The switch to manual mode, its pauses passed on the manual clock.
    void switchToManual(AutomaticMode& mode) {
        // switchToManual blocks this thread, so a separate driver thread advances the clock by
        // kSwitchPause whenever a waiter appears, and is stopped and joined once the switch
        // returns.
        std::atomic<bool> done{false};
        std::thread driver([&] {
            while (!done) {
                if (clock_.manual.sleepers() > 0) clock_.manual.advance(protection::kSwitchPause);
                std::this_thread::sleep_for(1ms);
            }
        });
        mode.switchToManual();
        done = true;
        driver.join();
    }
    int serviceStarts() const {
        // A missing log counts as empty, giving 0.
        const auto log = platform::readFile(serviceLog_).value_or("");
        int n = 0;
        // Each search resumes one character past the last match, so "start a\nstart b\n" gives 2.
        for (std::size_t at = log.find("start "); at != std::string::npos;
             at = log.find("start ", at + 1))
            ++n;
        return n;
    }
    bool tunewrightGot(const std::string& word) const {
        // The script runs on its own, so the log is polled for up to the default 10 s.
        return eventually([&] {
            return platform::readFile(world_.dir() + "/tunewright.log")
                       .value_or("")
                       .find(word + "\n") != std::string::npos;
        });
    }
    inet::ConnectionOptions connection() const {
        return inet::queryConnectionOptions(browsercfg::GetCurrentConnectionName());
    }
    std::string relayText() const { return "127.0.0.1:" + std::to_string(localPort_); }

    CountingClock clock_;
    int localPort_ = 0;
    // Built from world_, which belongs to the PrefixTest base and so already exists when this
    // member is initialised.
    std::string serviceLog_ = world_.dir() + "/service.log";
    ServiceGuard guard_{core::kServiceName};
};

TEST_F(AutomaticModeTest, ChangeIpHandshake) {
    struct Case {
        const char* what;
        unsigned readyBefore;
        std::optional<unsigned> timeOut, retry;  // nullopt: the value is absent
        const char* serviceMode;
        bool ok;
        int sleeps;  // -1: depends on when the service gets ready
        int starts;
    };
    // In the table, TimeOut 0 with Retry 0 and absent values both expect no waits and one start,
    // while TimeOut 3 with Retry 2 expects 9 waits and 3 starts.
    const Case cases[] = {
        // An unclean end of an earlier service left Ready at 1: the new start must say so itself.
        {"Ready left at 1 by an earlier run", 1, 3, 2, "", false, 9, 3},
        {"TimeOut 0 and Retry 0", 0, 0, 0, "", false, 0, 1},
        {"TimeOut and Retry absent", 0, std::nullopt, std::nullopt, "", false, 0, 1},
        {"never ready", 0, 3, 2, "", false, 9, 3},
        {"ready once started", 0, 30, 2, "ready", true, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(serviceLog_.c_str());
        ::setenv("CL_TEST_SERVICE_MODE", c.serviceMode, 1);
        // Ready is written before every case, so only the first case starts at 1.
        core::RegDwordValue(settings::kReady).Set(c.readyBefore);
        for (auto [path, value] :
             {std::pair{settings::kTimeOut, c.timeOut}, {settings::kRetry, c.retry}}) {
            // An absent value is deleted by its value name rather than written as 0, so the third
            // case differs from the second.
            if (value)
                core::RegDwordValue(path).Set(*value);
            else
                platform::Registry::deleteValue(platform::Hive::LocalMachine, settings::kProductKey,
                                                core::RegDwordValue(path).valueName());
        }
        core::RegStringValue(settings::kAutomaticProxy).Set("127.0.0.1:3128");
        // Reset so each case counts only its own waits.
        clock_.sleeps = 0;

        Shown shown;
        // A new mode per case, so lastChangeOk and the recorded view hold only this case's flow.
        AutomaticMode mode(shown.view(), options());
        ASSERT_TRUE(mode.changeIp());
        drive(mode);

        EXPECT_EQ(mode.lastChangeOk(), c.ok);
        // -1 skips the wait count for the ready case, whose count depends on when the service
        // becomes ready.
        if (c.sleeps >= 0) {
            EXPECT_EQ(clock_.sleeps, c.sleeps);
        }
        // Each start that was waited for reached the service itself.
        if (c.sleeps > 0) {
            EXPECT_EQ(serviceStarts(), c.starts);
        }
        // A success is polled for until the service runs; a failure must already show stopped.
        if (c.ok)
            EXPECT_TRUE(waitForStatus(core::kServiceName, "running"));
        else
            EXPECT_EQ(Services::status(core::kServiceName), "stopped");
        // The browsers stay pointed at the local port, also after a failure.
        const auto o = connection();
        EXPECT_EQ(o.proxyServer.value_or(""), relayText());
        EXPECT_EQ(o.flags.value_or(0) & inet::kProxyTypeProxy, inet::kProxyTypeProxy);
        EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 1u);
        EXPECT_TRUE(tunewrightGot("2config_invisible"));

        // The lock is held while all recorded fields are read, and released before the service is
        // stopped.
        auto lock = shown.lock();
        ASSERT_FALSE(shown.messages.empty());
        EXPECT_EQ(shown.messages.front(), protection::kMsgChanging);
        EXPECT_EQ(shown.messages.back(), c.ok ? "" : protection::kMsgChangeFailed);
        // Busy is switched on and off exactly once per flow.
        EXPECT_EQ(shown.busy, (std::vector<bool>{true, false}));
        EXPECT_EQ(shown.buttons, std::make_pair(true, true));
        EXPECT_EQ(shown.visible, tester::kUnableToDetect);
        // Success shows the AutomaticProxy value set above, while failure shows "", not the
        // initial "(none)".
        EXPECT_EQ(shown.proxy, c.ok ? "127.0.0.1:3128" : "");
        EXPECT_EQ(shown.starts, c.starts);
        ASSERT_EQ(shown.finished.size(), 1u);
        EXPECT_EQ(shown.finished[0], std::make_pair(AutomaticMode::Flow::Change, c.ok));
        lock.unlock();
        // Stopped so the next case starts from a stopped service.
        Services::stop(core::kServiceName);
    }
}

// The service serves LocalPort with its default when the value is absent; the browsers are
// pointed at the same port.
TEST_F(AutomaticModeTest, ChangeIpUsesTheDefaultLocalPortWhenAbsent) {
    // LocalPort is deleted, and the proxy server below is expected on port 8080.
    platform::Registry::deleteValue(platform::Hive::LocalMachine, settings::kProductKey,
                                    "LocalPort");
    // TimeOut and Retry of 0 make the change end quickly and fail; only the port is checked.
    core::RegDwordValue(settings::kTimeOut).Set(0);
    core::RegDwordValue(settings::kRetry).Set(0);
    // No view callbacks are set; only the connection settings are checked.
    AutomaticMode mode(AutomaticMode::View{}, options());
    ASSERT_TRUE(mode.changeIp());
    drive(mode);
    EXPECT_FALSE(mode.lastChangeOk());
    EXPECT_EQ(connection().proxyServer.value_or(""), "127.0.0.1:8080");
}

TEST_F(AutomaticModeTest, RestoreIpStopsTheServiceAndGoesDirect) {
    ::setenv("CL_TEST_SERVICE_MODE", "ready", 1);
    core::RegDwordValue(settings::kTimeOut).Set(30);
    Shown shown;
    AutomaticMode mode(shown.view(), options());
    ASSERT_TRUE(mode.changeIp());
    drive(mode);
    ASSERT_TRUE(mode.lastChangeOk());
    ASSERT_TRUE(waitForStatus(core::kServiceName, "running"));

    // A second flow on the same object, started after the first has ended.
    ASSERT_TRUE(mode.restoreIp());
    drive(mode);
    EXPECT_EQ(Services::status(core::kServiceName), "stopped");
    EXPECT_EQ(connection().flags, inet::kProxyTypeDirect);
    EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 0u);
    EXPECT_TRUE(tunewrightGot("3unconfig_invisible"));
    auto lock = shown.lock();
    EXPECT_EQ(shown.messages.back(), "");
    EXPECT_EQ(shown.proxy, "");
    EXPECT_EQ(shown.buttons, std::make_pair(true, true));
    EXPECT_EQ(shown.finished.back(), std::make_pair(AutomaticMode::Flow::Restore, true));
}

TEST_F(AutomaticModeTest, SwitchToManualStopsAWaitingChange) {
    // Ready 0 and TimeOut 30 without drive keep the flow asleep on the manual clock.
    core::RegDwordValue(settings::kReady).Set(0);
    core::RegDwordValue(settings::kTimeOut).Set(30);
    core::RegStringValue(settings::kLastMode).Set(protection::kModeAutomatic);
    Shown shown;
    AutomaticMode mode(shown.view(), options());
    ASSERT_TRUE(mode.changeIp());
    // Returns once the flow sleeps on the clock; only then is a second changeIp tried.
    clock_.manual.waitForSleepers(1);
    ASSERT_TRUE(waitForStatus(core::kServiceName, "running"));
    EXPECT_FALSE(mode.changeIp()) << "one flow at a time";

    // Ends the waiting flow without the clock ever passing the ready wait.
    switchToManual(mode);

    EXPECT_FALSE(mode.running());
    EXPECT_EQ(core::RegStringValue(settings::kLastMode).Get(), protection::kModeManual);
    EXPECT_EQ(Services::status(core::kServiceName), "stopped");
    EXPECT_EQ(connection().flags, inet::kProxyTypeDirect);
    EXPECT_TRUE(tunewrightGot("3unconfig_invisible"));
    auto lock = shown.lock();
    EXPECT_TRUE(shown.finished.empty()) << "the stopped change shows nothing more";
    EXPECT_EQ(shown.buttons, std::make_pair(true, true));
    EXPECT_EQ(shown.visible, tester::kUnableToDetect);
    lock.unlock();

    // After the manual page fails, LastMode goes back to Automatic.
    AutomaticMode::manualPageFailed();
    EXPECT_EQ(core::RegStringValue(settings::kLastMode).Get(), protection::kModeAutomatic);
}

// The switch takes the browsers off the service's port, so automatic protection is off after
// it, whatever the last change did.
TEST_F(AutomaticModeTest, SwitchToManualLeavesAutomaticProtectionOff) {
    const struct {
        const char* what;
        const char* serviceMode;
        unsigned timeOut;
        bool ok;
    } cases[] = {{"after a failed change", "", 0, false},
                 {"after a change that succeeded", "ready", 30, true}};
    // Each case runs a full change before the switch, so the switch is checked after both a failed
    // and a successful change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("CL_TEST_SERVICE_MODE", c.serviceMode, 1);
        core::RegDwordValue(settings::kTimeOut).Set(c.timeOut);
        core::RegDwordValue(settings::kRetry).Set(0);
        AutomaticMode mode(AutomaticMode::View{}, options());
        ASSERT_TRUE(mode.changeIp());
        drive(mode);
        ASSERT_EQ(mode.lastChangeOk(), c.ok);
        // UseProxyAutomatic is 1 after a failed change too, so the switch below must clear it in
        // both cases.
        ASSERT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 1u);

        switchToManual(mode);
        EXPECT_EQ(Services::status(core::kServiceName), "stopped");
        EXPECT_EQ(connection().flags, inet::kProxyTypeDirect);
        EXPECT_EQ(core::RegDwordValue(settings::kUseProxyAutomatic).Get(), 0u);
    }
}

TEST_F(AutomaticModeTest, SwitchToAutomaticWritesLastModeEvenWhenUnchanged) {
    core::RegStringValue(settings::kLastMode).Set(protection::kModeAutomatic);
    // The counter is compared before and after, so writing the unchanged value must still count as
    // a write.
    const auto before = platform::Registry::changeCounter();
    protection::switchToAutomaticMode();
    EXPECT_GT(platform::Registry::changeCounter(), before);
    EXPECT_EQ(core::RegStringValue(settings::kLastMode).Get(), protection::kModeAutomatic);
}

TEST_F(AutomaticModeTest, HomePageAtStartup) {
    struct Case {
        std::optional<unsigned> startAutomatic;
        const char* lastMode;  // nullptr: absent
        bool automatic;
    };
    // From the table: StartAutomaticMode 1 gives the automatic page whatever LastMode holds, 0
    // follows LastMode, 2 gives false even with "Automatic", and absent values give false.
    const Case cases[] = {
        {std::nullopt, nullptr, false},
        {0, "Manual", false},
        {0, "Automatic", true},
        {1, "Manual", true},
        {1, nullptr, true},
        {2, "Automatic", false},
    };
    for (const Case& c : cases) {
        // Both values are deleted before every case, so no earlier case's value carries over.
        platform::Registry::deleteValue(platform::Hive::LocalMachine, settings::kProductKey,
                                        "StartAutomaticMode");
        platform::Registry::deleteValue(platform::Hive::LocalMachine, settings::kProductKey,
                                        "LastMode");
        if (c.startAutomatic)
            core::RegDwordValue(settings::kStartAutomaticMode).Set(*c.startAutomatic);
        if (c.lastMode) core::RegStringValue(settings::kLastMode).Set(c.lastMode);
        // 99 marks an absent StartAutomaticMode in the failure message.
        EXPECT_EQ(protection::automaticPageAtStartup(), c.automatic)
            << c.startAutomatic.value_or(99) << " " << (c.lastMode ? c.lastMode : "(absent)");
    }
}

}  // namespace
}  // namespace cl::test
