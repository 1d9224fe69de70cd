// The helpers a test starts (here a real tinyproxy) end with the test, also when the test
// binary crashes before it could stop them.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/AtomicFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"
#include "tests/support/Tinyproxy.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCrashDir = "CL_CRASH_DIR";

// Run only by the test below, in a child: starts a tinyproxy, notes its process id, crashes.
TEST(HelperLifeTest, DISABLED_CrashesWithATinyproxyRunning) {
    const char* dir = std::getenv(kCrashDir);
    ASSERT_NE(dir, nullptr);
    cl::test::Tinyproxy proxy(std::string(dir) + "/tinyproxy");
    ASSERT_TRUE(proxy.running());
    ASSERT_TRUE(
        cl::platform::writeFileAtomic(std::string(dir) + "/pid", std::to_string(proxy.pid())));
    std::abort();
}

class HelperLife : public cl::test::PrefixTest {
  protected:
    // Orphans of the crashed child come to this process, so their end can be seen and reaped.
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_F(HelperLife, ACrashingTestLeavesNoTinyproxyBehind) {
    ::setenv(kCrashDir, world_.dir().c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r =
        cl::test::run({self, "--gtest_also_run_disabled_tests",
                       "--gtest_filter=HelperLifeTest.DISABLED_CrashesWithATinyproxyRunning"},
                      "", 60s);
    ::unsetenv(kCrashDir);
    EXPECT_EQ(r.exitCode, -1) << r.out << r.err;  // ended by its signal
    const pid_t pid =
        std::atoi(cl::platform::readFile(world_.dir() + "/pid").value_or("0").c_str());
    ASSERT_GT(pid, 0) << r.out << r.err;

    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        int status = 0;
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        ended = w == pid || (w < 0 && errno == ECHILD && ::kill(pid, 0) != 0);
        if (!ended) std::this_thread::sleep_for(20ms);
    }
    if (!ended) {  // the fault shown: end it here, so this test leaves nothing either
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(ended) << "tinyproxy " << pid << " outlived the crashed test";
}

}  // namespace
