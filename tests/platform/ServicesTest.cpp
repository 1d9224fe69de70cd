// The service control against a real child: start, stop and status; pid files that name a
// dead process, another process or another boot; a service that ignores SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/services/Services.h"
#include "tests/support/LoopbackNamespace.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

using platform::Services;
using namespace std::chrono_literals;

constexpr const char* kName = "TestSvc";

std::string pidFile() {
    return platform::Prefix::runDir() + "/service-testsvc.pid";
}

std::string runFile(const char* ending) {
    return platform::Prefix::runDir() + "/service-testsvc" + ending;
}

// Processes named comm that are alive (not zombies waiting for a reaper).
int liveCopies(const std::string& comm) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (platform::trim(platform::readFile("/proc/" + pid + "/comm").value_or("")) != comm)
            continue;
        const auto stat = platform::readFile("/proc/" + pid + "/stat").value_or("");
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z') ++n;
    }
    return n;
}

// A process that has ended and been reaped: its pid names nothing (for now).
int deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

std::string bootId() {
    return platform::trim(platform::readFile("/proc/sys/kernel/random/boot_id").value_or(""));
}

class ServicesTest : public PrefixTest {
  protected:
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
    EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
    EXPECT_FALSE(Services::start(kName)) << "a running service is not started twice";

    ASSERT_TRUE(Services::stop(kName));
    EXPECT_EQ(Services::status(kName), "stopped");
    EXPECT_FALSE(Services::processId(kName));
    EXPECT_FALSE(Services::stop(kName)) << "a stopped service cannot be stopped";
    const auto log = platform::readFile(world_.dir() + "/service.log").value_or("");
    EXPECT_EQ(log, "start " + std::to_string(*pid) + "\nstop " + std::to_string(*pid) + "\n");
}

TEST_F(ServicesTest, ReportedStates) {
    struct Case {
        const char* mode;
        const char* status;
    };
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
    EXPECT_TRUE(Services::stop(kName, 200ms));
    EXPECT_EQ(Services::status(kName), "stopped");
    // Gone, or a zombie of a parent that does not reap: either way not running.
    const auto stat = platform::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat) {
        EXPECT_NE(stat->find(") Z"), std::string::npos) << *stat;
    }
}

TEST_F(ServicesTest, ProgramThatCannotRunDoesNotStart) {
    ASSERT_TRUE(Services::install(kName, world_.dir() + "/missing-program"));
    EXPECT_FALSE(Services::start(kName));
    EXPECT_EQ(Services::status(kName), "stopped");
}

TEST_F(ServicesTest, RunFilesThatAreLinksAreNeverFollowed) {
    std::filesystem::create_directories(platform::Prefix::runDir());
    // The output file as a link to a file of the user: it is neither truncated nor written.
    const std::string victim = world_.dir() + "/victim";
    ASSERT_TRUE(platform::writeFileAtomic(victim, "keep"));
    ASSERT_EQ(::symlink(victim.c_str(), runFile(".out").c_str()), 0);
    ASSERT_TRUE(Services::start(kName));
    ASSERT_TRUE(waitForStatus(kName, "running"));
    ASSERT_TRUE(Services::stop(kName));
    EXPECT_EQ(platform::readFile(victim), "keep");
    // The lock as a link: nothing is created where it points, and the start is refused.
    const std::string target = world_.dir() + "/made-by-the-lock";
    ::unlink(runFile(".lock").c_str());
    ASSERT_EQ(::symlink(target.c_str(), runFile(".lock").c_str()), 0);
    EXPECT_FALSE(Services::start(kName));
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
    EXPECT_EQ(Services::status(kName), "stopped");
}

TEST_F(ServicesTest, AFifoInPlaceOfARunFileIsNeverWaitedOn) {
    std::filesystem::create_directories(platform::Prefix::runDir());
    for (const char* ending : {".pid", ".state", ".out"}) {
        ::unlink(runFile(ending).c_str());
        ASSERT_EQ(::mkfifo(runFile(ending).c_str(), 0600), 0) << ending;
        EXPECT_EQ(Services::status(kName), "stopped") << ending;
        ASSERT_TRUE(Services::start(kName)) << ending;
        EXPECT_TRUE(waitForStatus(kName, "running")) << ending;
        ASSERT_TRUE(Services::stop(kName)) << ending;
        ::unlink(runFile(ending).c_str());
    }
    ::unlink(runFile(".lock").c_str());
    ASSERT_EQ(::mkfifo(runFile(".lock").c_str(), 0600), 0);
    EXPECT_FALSE(Services::start(kName));
    EXPECT_FALSE(Services::stop(kName));
}

// run/ on a full file system: the pid file cannot be written, so the started service would run
// on untracked, and every further start would add a copy. A small tmpfs, mounted in the
// test's own mount namespace.
TEST_F(ServicesTest, AStartWhosePidFileCannotBeWrittenStopsItsService) {
    if (!insideLoopbackNamespace()) {
        const auto run =
            runInLoopbackNamespace("ServicesTest.AStartWhosePidFileCannotBeWrittenStopsItsService",
                                   "", {}, std::chrono::seconds(90));
        if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
        EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
        return;
    }
    const std::string run = platform::Prefix::runDir();
    std::filesystem::create_directories(run);
    ASSERT_EQ(::mount("tmpfs", run.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
        << std::strerror(errno);
    // The registry's change counter lives in run/ too: it is made (and written) while there
    // is room, as on a disk that filled up later.
    ASSERT_TRUE(Services::install(kName, programPath("cl_test_service")));
    {
        const platform::UniqueFd fill(::open((run + "/fill").c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_TRUE(fill);
        const std::string block(4096, 'f');
        while (::write(fill.get(), block.data(), block.size()) > 0) {
        }
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Services::start(kName));
        EXPECT_FALSE(Services::processId(kName));
        // The copy it started is gone again (this namespace holds no other).
        EXPECT_EQ(liveCopies("cl_test_service"), 0) << "after start " << attempt + 1;
    }
    ::umount2(run.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace cl::test
