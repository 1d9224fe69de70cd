// The single instance with two real cloakline processes on the offscreen platform: the second
// start finds the first by its window title, asks it forward and ends; SIGTERM ends the first
// through the ordered shutdown.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/Installation.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "desktop/MainWindow.h"  // kMainTitle
#include "platform/base/AtomicFile.h"
#include "platform/instance/WindowFinder.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace st = cl::core::settings;
using cl::core::RegStringValue;

template <class F>
bool waitFor(F f, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string lastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

class InstanceTest : public cl::test::PrefixTest {};

TEST_F(InstanceTest, SecondStartShowsTheFirstAndEnds) {
    ASSERT_TRUE(cl::core::ensureInstalled());
    RegStringValue(st::kServerHost).Set("127.0.0.1:" + std::to_string(cl::test::freePort()));
    const std::string words = world_.dir() + "/words";
    ::setenv("CL_TEST_OUT", words.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string tw = RegStringValue(st::kAppPath).Get() + "Tunewright.exe";
    ASSERT_TRUE(cl::platform::writeFileAtomic(tw, "#!/bin/sh\necho \"$1\" >> \"$CL_TEST_OUT\"\n"));
    fs::permissions(tw, fs::perms(0755));

    const std::string program = cl::test::programPath("cloakline");
    cl::test::Process first({program}, "", world_.dir() + "/first.err");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(waitFor([] { return cl::platform::findWindow(cl::desktop::kMainTitle); }));

    const auto second = cl::test::run({program}, "", std::chrono::seconds(60));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_FALSE(first.wait(std::chrono::milliseconds(0)).has_value());  // still running
    EXPECT_TRUE(cl::platform::findWindow(cl::desktop::kMainTitle));

    ::kill(first.pid(), SIGTERM);
    const auto status = first.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(waitFor([&] { return lastLine(words) == "6IE_unconfig"; }));
    EXPECT_FALSE(cl::platform::findWindow(cl::desktop::kMainTitle));
}

}  // namespace
