// Tunewright's words take effect in the order they were given, however the processes run:
// the real Tunewright, held back by a wrapper until the test lets it go, after the words of an
// enable and a disable of the real controller. The desktop is KDE's kioslaverc of the test's
// HOME, so what each word did is there to read.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/TunewrightOrder.h"
#include "platform/base/AtomicFile.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/inet/ConnectionOptions.h"
#include "protection/ProtectionController.h"
#include "proxylist/MessageSink.h"
#include "relay/LocalProxyRelay.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

namespace fs = std::filesystem;
namespace st = core::settings;
using namespace std::chrono_literals;

constexpr const char* kUserKde = "[Proxy Settings]\nProxyType=0\n";

class NoMessages : public proxylist::MessageSink {
  public:
    void showMessage(const std::string&) override {}
};

class WordOrderTest : public PrefixTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core::ensureInstalled());
        core::RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(freePort()));
        core::RegDwordValue(st::kLocalPort).Set(static_cast<std::uint32_t>(freePort()));
        fs::create_directories(world_.home() + "/.config");
        ASSERT_TRUE(platform::writeFileAtomic(kioslaverc(), kUserKde));
        // Tunewright.exe: the real one, each "2config_invisible" held until the go file exists;
        // every word that ended is noted.
        ::setenv("CL_TEST_REAL", programPath("tunewright").c_str(), 1);
        ::setenv("CL_TEST_GO", go_.c_str(), 1);
        ::setenv("CL_TEST_DONE", done_.c_str(), 1);
        const std::string exe = core::RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
        ASSERT_TRUE(
            platform::writeFileAtomic(exe,
                                      "#!/bin/sh\n"
                                      "if [ \"$1\" = 2config_invisible ]; then\n"
                                      "  while [ ! -e \"$CL_TEST_GO\" ]; do sleep 0.02; done\n"
                                      "fi\n"
                                      "\"$CL_TEST_REAL\" \"$1\"\n"
                                      "echo \"$1\" >> \"$CL_TEST_DONE\"\n"));
        ::chmod(exe.c_str(), 0755);
    }
    std::string kioslaverc() const { return world_.home() + "/.config/kioslaverc"; }
    // Waits until word has ended count times.
    bool ended(const std::string& word, int count = 1) const {
        const auto end = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const std::string text = platform::readFile(done_).value_or("");
            int n = 0;
            for (std::size_t at = text.find(word + "\n"); at != std::string::npos;
                 at = text.find(word + "\n", at + 1))
                ++n;
            if (n >= count) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    std::string go_ = world_.dir() + "/go";
    std::string done_ = world_.dir() + "/done";
};

TEST_F(WordOrderTest, AConfigureThatArrivesAfterTheDisableChangesNothing) {
    relay::LocalProxyRelay relay;
    NoMessages messages;
    protection::ProtectionController controller(relay, messages);
    const std::string upstream = "127.0.0.1:" + std::to_string(freePort());
    ASSERT_TRUE(controller.toggle(upstream));
    ASSERT_FALSE(controller.toggle(upstream));
    ASSERT_TRUE(ended("3unconfig_invisible"));

    // The enable's word finishes last, as on a loaded machine.
    ASSERT_TRUE(platform::writeFileAtomic(go_, ""));
    ASSERT_TRUE(ended("2config_invisible"));
    EXPECT_EQ(platform::inet::currentConnectionOptions().flags.value_or(0),
              platform::inet::kProxyTypeDirect);
    EXPECT_EQ(platform::readFile(kioslaverc()).value_or(""), kUserKde);
    for (const auto& s : platform::desktopproxy::states())
        EXPECT_FALSE(s.saved) << s.desktop;
    EXPECT_EQ(core::RegDwordValue(st::kUseProxy).Get(), 0u);

    // In order, the same words leave the browsers as the last one says.
    ASSERT_TRUE(controller.toggle(upstream));
    ASSERT_TRUE(ended("2config_invisible", 2));
    EXPECT_EQ(platform::inet::currentConnectionOptions().flags.value_or(0), 3u);
    ASSERT_FALSE(controller.toggle(upstream));
    ASSERT_TRUE(ended("3unconfig_invisible", 2));
    EXPECT_EQ(platform::readFile(kioslaverc()).value_or(""), kUserKde);
}

// A word that works holds the turn as long as its warning dialog stays open (here the test
// holds it). The real Tunewright given a later word waits TunewrightTurnWait, then runs all the
// same and says so; the holder, back from its dialog, sees that it was overtaken.
TEST_F(WordOrderTest, AWordKeptWaitingByAnUnansweredOneRunsAfterTheBound) {
    core::RegDwordValue(st::kTunewrightTurnWait).Set(300);
    platform::inet::ConnectionOptions pointed;
    pointed.flags = 3;
    pointed.proxyServer = "127.0.0.1:" + std::to_string(freePort());
    ASSERT_TRUE(platform::inet::setConnectionOptions("", pointed));
    const std::uint64_t first = core::takeWordTicket();
    const std::uint64_t second = core::takeWordTicket();
    core::WordTurn holder(first, core::WordScope::InternetExplorer, 0ms);
    ASSERT_FALSE(holder.waitedOut());

    ::setenv(core::kWordTicketEnv, std::to_string(second).c_str(), 1);
    const auto r = run({programPath("tunewright"), "6IE_unconfig"}, "", 30s);
    ::unsetenv(core::kWordTicketEnv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("6IE_unconfig runs beside the word before it, which still works after "
                         "300 ms"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(platform::inet::currentConnectionOptions().flags.value_or(0),
              platform::inet::kProxyTypeDirect);
    EXPECT_TRUE(holder.superseded());
}

}  // namespace
}  // namespace cl::test
