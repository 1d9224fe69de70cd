// Every file of the prefix's run/ folder (but clservice.log, which the service's own hostile
// test covers, and the windows' sockets, made afresh under new names) with a symbolic link (to a
// user's file, and to a file that does not exist yet), a FIFO and a directory in its place: whoever
// opens it neither follows the link (the user's file keeps its bytes, the missing one is not made),
// nor waits on the FIFO, nor takes the directory for its file; those that refuse name the file and
// what is wrong with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "browsercfg/CommandWords.h"
#include "core/ServiceProgress.h"
#include "core/Clock.h"
#include "core/TunewrightOrder.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/RunFile.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/instance/ExclusiveClaim.h"
#include "platform/instance/NamedMutex.h"
#include "platform/registry/SharedCounter.h"
#include "platform/services/Services.h"
#include "services/clservice/UpstreamChoice.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"
#include "update/UpdateFiles.h"

namespace cl::test {
namespace {

using platform::RunFile;
using namespace std::chrono_literals;

constexpr const char* kService = "CLService";
constexpr const char* kDesktopMutex = "AFX_Quillo_H__5B5F33E8_2175_4C23_BB38_A334CADD6B62";

enum class Kind { LinkToFile, LinkToNothing, Fifo, Directory };

struct Case {
    Kind kind;
    const char* name;
    const char* fault;  // what a refusal says of it
};

constexpr Case kKinds[] = {
    {Kind::LinkToFile, "link to a user's file", "is a symbolic link, not a regular file"},
    {Kind::LinkToNothing, "link to nothing", "is a symbolic link, not a regular file"},
    {Kind::Fifo, "FIFO", "is a FIFO, not a regular file"},
    {Kind::Directory, "directory", "is a directory, not a regular file"},
};

// One user of a run file: what it said when it could not use the file ("" when it says
// nothing, or when the file is one it replaces or does without).
struct User {
    std::string file;
    std::function<std::string()> use;
};

class RunFileTest : public PrefixTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::Services::install(kService, programPath("cl_test_service")));
    }

    std::string victim() const { return world_.dir() + "/victim"; }
    std::string nothing() const { return world_.dir() + "/made-through-a-link"; }

    void plant(const std::string& file, Kind kind) {
        const std::string path = RunFile::path(file);
        std::filesystem::remove_all(path);
        switch (kind) {
            case Kind::LinkToFile:
                ASSERT_EQ(::symlink(victim().c_str(), path.c_str()), 0);
                break;
            case Kind::LinkToNothing:
                ASSERT_EQ(::symlink(nothing().c_str(), path.c_str()), 0);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Kind::Directory:
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
                break;
        }
    }

    ServiceGuard guard_{kService};
};

std::string serviceStart() {
    std::string why;
    if (platform::Services::start(kService, &why)) {
        platform::Services::stop(kService);
        return "";
    }
    return why;
}

TEST_F(RunFileTest, NoRunFileIsFollowedWaitedOnOrTakenForAFile) {
    const std::vector<User> users = {
        {"registry.seq", [] { return platform::SharedCounter("registry.seq").why(); }},
        {"claim-protection.lock",
         [] { return platform::ExclusiveClaim("protection", "test").why(); }},
        {std::string("mutex-") + kDesktopMutex + ".lock",
         [] { return platform::NamedMutex(kDesktopMutex).why(); }},
        {std::string("mutex-") + browsercfg::kTunewrightMutex + ".lock",
         [] { return platform::NamedMutex(browsercfg::kTunewrightMutex).why(); }},
        {"tunewright-ticket",
         [] { return core::takeWordTicket() == 0 ? "" : "a ticket from an unusable file"; }},
        {"tunewright-turn",
         [] {
             core::WordTurn turn(1, core::WordScope::Browsers, std::chrono::milliseconds(0));
             turn.done();
             return "";
         }},
        {"tunewright-words",
         [] {
             (void)core::holdBrowsersWord();
             (void)core::waitForBrowsersWords(core::Clock::system(), 0ms);
             return "";
         }},
        {"tunewright-update.lock",
         [] { return update::UpdateFiles::lock() ? "an update lock from an unusable file" : ""; }},
        {"desktopproxy.lock",
         [] {
             platform::desktopproxy::restore();
             return "";
         }},
        {"service-clservice.lock", serviceStart},
        {"service-clservice.pid", serviceStart},
        {"service-clservice.state", serviceStart},
        {"service-clservice.out", serviceStart},
        {"clservice.progress",
         [] {
             core::writeServiceProgress({});
             (void)core::readServiceProgress();
             return "";
         }},
        {"clservice.verdicts",
         [] {
             clservice::saveVerdicts({});
             (void)clservice::loadVerdicts(0);
             return "";
         }},
    };
    // Those that must refuse, and say why; the others replace the thing (a rename), or go on
    // without the file, as long as they do it without harm.
    const auto mustName = [](const std::string& file, Kind kind) {
        if (file == "service-clservice.pid" || file == "service-clservice.state")
            return kind == Kind::Directory;
        return file == "registry.seq" || file == "claim-protection.lock" ||
               file.starts_with("mutex-") || file == "service-clservice.lock";
    };
    for (const User& u : users) {
        for (const Case& c : kKinds) {
            SCOPED_TRACE(u.file + " as a " + c.name);
            ASSERT_TRUE(platform::writeFileAtomic(victim(), "keep"));
            plant(u.file, c.kind);
            // A FIFO that is opened to wait on would hang the user: it runs on its own thread.
            auto said = std::async(std::launch::async, u.use);
            ASSERT_EQ(said.wait_for(20s), std::future_status::ready) << "it waits";
            const std::string text = said.get();
            if (mustName(u.file, c.kind)) {
                EXPECT_NE(text.find(RunFile::path(u.file) + " " + c.fault), std::string::npos)
                    << text;
            }
            EXPECT_EQ(platform::readFile(victim()), "keep");
            EXPECT_NE(::access(nothing().c_str(), F_OK), 0) << "made through the link";
            std::filesystem::remove_all(RunFile::path(u.file));
        }
    }
}

TEST_F(RunFileTest, OpensReadsAndWritesOnlyRegularFiles) {
    std::string why;
    {
        const platform::UniqueFd fd = RunFile::open("plain", O_RDWR | O_CREAT, &why);
        ASSERT_TRUE(fd) << why;
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ASSERT_TRUE(RunFile::write("plain", "text"));
    EXPECT_EQ(RunFile::read("plain"), "text");
    EXPECT_EQ(RunFile::fault("plain"), "");
    EXPECT_EQ(RunFile::fault("missing"), "");
    for (const Case& c : kKinds) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::writeFileAtomic(victim(), "keep"));
        plant("hostile", c.kind);
        const std::string expected = RunFile::path("hostile") + " " + c.fault;
        EXPECT_EQ(RunFile::fault("hostile"), expected);
        EXPECT_FALSE(RunFile::open("hostile", O_RDWR | O_CREAT, &why));
        EXPECT_EQ(why, expected);
        EXPECT_EQ(RunFile::read("hostile"), std::nullopt);
        const platform::RunLock lock("hostile", platform::RunLock::Wait::No);
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(lock.busy());
        EXPECT_EQ(lock.why(), expected);
        // A write replaces a link or a FIFO by a file of its own; a directory stays.
        EXPECT_EQ(RunFile::write("hostile", "ours", &why), c.kind != Kind::Directory) << why;
        if (c.kind == Kind::Directory) {
            EXPECT_EQ(why, expected);
        }
        EXPECT_EQ(platform::readFile(victim()), "keep");
        EXPECT_NE(::access(nothing().c_str(), F_OK), 0);
    }
    // Taken: the second lock is turned away without waiting, and can read the file.
    const platform::RunLock first("taken", platform::RunLock::Wait::No);
    ASSERT_TRUE(first.held());
    const platform::RunLock second("taken", platform::RunLock::Wait::No);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.busy());
    EXPECT_EQ(second.why(), "");
}

}  // namespace
}  // namespace cl::test
