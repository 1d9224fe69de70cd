// The service control against a real child: start, stop and status; pid files that name a
// dead process, another process or another boot; a service that ignores SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "platform/services/Services.h"
#include "tests/services/ServiceGuard.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

using platform::Services;
using namespace std::chrono_literals;

// The tests plant pid files at pidFile(), so Services must read this same path for kName.
constexpr const char* kName = "TestSvc";

std::string pidFile() {
    return platform::Prefix::runDir() + "/service-testsvc.pid";
}

// A process that has ended and been reaped: its pid names nothing (for now).
int deadPid() {
    // The child exits at once, and waitpid reaps it, so the returned pid names no process until
    // the kernel reuses it.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Trimmed of its newline; empty if the file cannot be read.
std::string bootId() {
    return platform::trim(platform::readFile("/proc/sys/kernel/random/boot_id").value_or(""));
}

class ServicesTest : public PrefixTest {
  protected:
    // Points the test service's log into this test's directory and clears any mode left by an
    // earlier test before installing.
    void SetUp() override {
        ::setenv("CL_TEST_SERVICE_LOG", (world_.dir() + "/service.log").c_str(), 1);
        ::unsetenv("CL_TEST_SERVICE_MODE");
        ASSERT_TRUE(Services::install(kName, programPath("cl_test_service")));
    }
    void TearDown() override { ::unsetenv("CL_TEST_SERVICE_MODE"); }
    ServiceGuard guard_{kName};
};

TEST_F(ServicesTest, UnregisteredServiceCannotBeQueried) {
    EXPECT_EQ(Services::status("NoSuchService"), "");
    EXPECT_FALSE(Services::start("NoSuchService"));
    EXPECT_FALSE(Services::stop("NoSuchService"));
    // Names that could leave the service directory are refused.
    EXPECT_FALSE(Services::install("../evil", "/bin/true"));
    EXPECT_FALSE(Services::imagePath("a/b"));
}

TEST_F(ServicesTest, StartStopAndStatus) {
    EXPECT_EQ(*Services::imagePath(kName), programPath("cl_test_service"));
    EXPECT_EQ(Services::status(kName), "stopped");
    ASSERT_TRUE(Services::start(kName));
    ASSERT_TRUE(waitForStatus(kName, "running"));
    const auto pid = Services::processId(kName);
    ASSERT_TRUE(pid);
    // Detached: its own session, and not a child of the starter.
    EXPECT_EQ(::getsid(*pid), *pid);
    // waitpid fails on a process that is not our child.
    EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
    EXPECT_FALSE(Services::start(kName)) << "a running service is not started twice";

    ASSERT_TRUE(Services::stop(kName));
    EXPECT_EQ(Services::status(kName), "stopped");
    EXPECT_FALSE(Services::processId(kName));
    EXPECT_FALSE(Services::stop(kName)) << "a stopped service cannot be stopped";
    const auto log = platform::readFile(world_.dir() + "/service.log").value_or("");
    // Exactly one start and one stop, both for the same pid.
    EXPECT_EQ(log, "start " + std::to_string(*pid) + "\nstop " + std::to_string(*pid) + "\n");
}

TEST_F(ServicesTest, ReportedStates) {
    struct Case {
        const char* mode;
        const char* status;
    };
    // Each mode makes the test service report a different state, which status must pass through.
    for (const Case& c : {Case{"silent", "starting"}, Case{"paused", "paused"}}) {
        ::setenv("CL_TEST_SERVICE_MODE", c.mode, 1);
        ASSERT_TRUE(Services::start(kName)) << c.mode;
        EXPECT_TRUE(waitForStatus(kName, c.status)) << c.mode << ": " << Services::status(kName);
        ASSERT_TRUE(Services::stop(kName)) << c.mode;
    }
}

TEST_F(ServicesTest, PidFilesOfOtherProcessesNeverLookRunning) {
    Process bystander({"sleep", "60"});
    ASSERT_TRUE(bystander.started());
    const std::string boot = bootId();
    // Skipping ") " after the last ')' leaves field 3 at index 0, so field 22 is index 19.
    const std::string bystanderStart = [&] {
        // Field 22 of /proc/PID/stat, after the name in parentheses.
        const auto stat = platform::readFile("/proc/" + std::to_string(bystander.pid()) + "/stat");
        const auto rest = platform::split(stat->substr(stat->rfind(')') + 2), ' ');
        return rest[19];
    }();
    struct Case {
        const char* what;
        std::string pidFileText;
    };
    // Each pid file holds a pid, a start time and a boot id. Each case breaks one of them: a dead
    // pid, a wrong start time, or another boot.
    const Case cases[] = {
        {"crashed service", std::to_string(deadPid()) + " 12345 " + boot + "\n"},
        {"pid reused by another program", std::to_string(bystander.pid()) + " 1 " + boot + "\n"},
        {"pid file of an earlier boot",
         std::to_string(bystander.pid()) + " " + bystanderStart + " 0000-earlier-boot\n"},
        {"garbage", "not a pid file"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::writeFileAtomic(pidFile(), c.pidFileText));
        EXPECT_EQ(Services::status(kName), "stopped") << c.what;
        EXPECT_FALSE(Services::processId(kName)) << c.what;
        // A stop must fail without signalling the bystander, which wait(0ms) confirms is still
        // running.
        EXPECT_FALSE(Services::stop(kName, 100ms)) << c.what;
        EXPECT_FALSE(bystander.wait(0ms)) << c.what << ": the other program was signalled";
        ASSERT_TRUE(Services::start(kName)) << c.what;
        EXPECT_TRUE(waitForStatus(kName, "running")) << c.what;
        EXPECT_NE(Services::processId(kName), bystander.pid());
        ASSERT_TRUE(Services::stop(kName)) << c.what;
    }
    EXPECT_FALSE(bystander.wait(0ms));
}

TEST_F(ServicesTest, ServiceThatIgnoresTermIsKilledAfterTheBound) {
    ::setenv("CL_TEST_SERVICE_MODE", "ignore", 1);
    ASSERT_TRUE(Services::start(kName));
    ASSERT_TRUE(waitForStatus(kName, "running"));
    const int pid = *Services::processId(kName);
    // Stop succeeds once the 200 ms bound passes and the service is killed.
    EXPECT_TRUE(Services::stop(kName, 200ms));
    EXPECT_EQ(Services::status(kName), "stopped");
    // Gone, or a zombie of a parent that does not reap: either way not running.
    const auto stat = platform::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat) {
        // The state after the name is Z for a zombie.
        EXPECT_NE(stat->find(") Z"), std::string::npos) << *stat;
    }
}

TEST_F(ServicesTest, ProgramThatCannotRunDoesNotStart) {
    // Installing a missing program still succeeds; only the start fails.
    ASSERT_TRUE(Services::install(kName, world_.dir() + "/missing-program"));
    EXPECT_FALSE(Services::start(kName));
    EXPECT_EQ(Services::status(kName), "stopped");
}

}  // namespace
}  // namespace cl::test
