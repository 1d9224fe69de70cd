// Starting programs without waiting: one parameter passed as is, nothing inherited, the exit
// reaped; the opener; Tunewright from AppPath.
#include "platform/shell/Shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/Tunewright.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempPrefix.h"

namespace fs = std::filesystem;
using namespace cl::platform;
using namespace std::chrono_literals;

namespace {

// Polls cond up to 1000 times, 10 ms apart, so for about 10 s in all. It then checks once more, so
// a condition that became true during the last sleep still counts.
bool waitUntil(const std::function<bool()>& cond) {
    for (int i = 0; i < 1000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return cond();
}

// Each test points CL_TEST_OUT at out_ under world_.dir(). The scripts it starts get that variable
// and write their result there, and output() waits for the file to appear.
class ShellTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        // Set before any start, so every child that is started inherits the path through its
        // environment.
        out_ = world_.dir() + "/out";
        ::setenv("CL_TEST_OUT", out_.c_str(), 1);
    }
    // Unset, so a later test cannot write into the file of a test that has ended.
    void TearDown() override { ::unsetenv("CL_TEST_OUT"); }

    // A shell script that records its arguments in $CL_TEST_OUT (written whole, by rename).
    static void recorder(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        // Prints "$#|$1|$$", that is the argument count, the first argument and the script's own
        // pid. It writes to a .tmp file and renames it, because output() reads as soon as the file
        // exists and must never see it half written.
        writeFileAtomic(path,
                        "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$$\" > \"$CL_TEST_OUT.tmp\"\n"
                        "mv \"$CL_TEST_OUT.tmp\" \"$CL_TEST_OUT\"\n");
        // The execute bit is what lets startProgram run the script.
        fs::permissions(path, fs::perms(0755));
    }
    std::optional<std::string> output() {
        // Gives nullopt if the file does not appear within about 10 s, and the callers ASSERT on
        // that.
        if (!waitUntil([&] { return fs::exists(out_); })) return std::nullopt;
        return readFile(out_);
    }
    std::string out_;
};

TEST_F(ShellTest, OneParameterPassedAsIsAndReaped) {
    const std::string prog = world_.dir() + "/bin/prog";
    recorder(prog);
    // The spaces, quotes, $(...) and ; in this value would split it into several words, or run
    // touch, if a shell parsed it. So $# must be 1 and $1 must equal param.
    const std::string param = "a b \"c\" $(touch x) ; 'd'";
    ASSERT_TRUE(Shell::startProgram(prog, param));
    const auto out = output();
    ASSERT_TRUE(out);
    const auto parts = split(*out, '|');
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "1");
    EXPECT_EQ(parts[1], param);
    // x would appear in the working directory if the command substitution had run.
    EXPECT_FALSE(fs::exists("x"));
    // Its exit was reaped: no zombie keeps its /proc entry.
    const std::string proc = "/proc/" + parts[2];
    // parts[2] is the script's $$. Its /proc entry goes away only after the exit is reaped,
    // because a zombie keeps it.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(proc); })) << proc;
}

TEST_F(ShellTest, EmptyParameterPassesNone) {
    const std::string prog = world_.dir() + "/bin/prog";
    recorder(prog);
    // An empty parameter gives no argument at all ($# is 0), not one empty argument.
    ASSERT_TRUE(Shell::startProgram(prog, ""));
    const auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(split(*out, '|').at(0), "0");
}

// The script loops up to 200 times at 0.05 s waiting for the go file. If startProgram waited for
// the program, it would return only after about 10 s with out_ already written, and the check
// below would fail.
TEST_F(ShellTest, DoesNotWaitForTheProgram) {
    const std::string prog = world_.dir() + "/bin/waiter";
    const std::string go = world_.dir() + "/go";
    fs::create_directories(world_.dir() + "/bin");
    // Waits (at most 10 s) for a file that the test creates only after the start returned.
    writeFileAtomic(prog,
                    "#!/bin/sh\ni=0\nwhile [ ! -e \"$1\" ] && [ $i -lt 200 ]; do sleep 0.05; "
                    "i=$((i+1)); done\necho done > \"$CL_TEST_OUT\"\n");
    fs::permissions(prog, fs::perms(0755));
    ASSERT_TRUE(Shell::startProgram(prog, go));
    EXPECT_FALSE(fs::exists(out_));
    // Creating go lets the script leave its loop and write out_.
    writeFileAtomic(go, "");
    EXPECT_TRUE(waitUntil([&] { return fs::exists(out_); }));
}

TEST_F(ShellTest, NothingInheritedLeaks) {
    const std::string prog = world_.dir() + "/bin/fds";
    fs::create_directories(world_.dir() + "/bin");
    writeFileAtomic(prog,
                    "#!/bin/sh\n{ readlink /proc/self/fd/0; /bin/ls /proc/self/fd; } > "
                    "\"$CL_TEST_OUT.tmp\"\nmv \"$CL_TEST_OUT.tmp\" \"$CL_TEST_OUT\"\n");
    fs::permissions(prog, fs::perms(0755));
    {
        // Deliberately without close-on-exec.
        const UniqueFd devNull(::open("/dev/null", O_RDONLY));
        ASSERT_TRUE(devNull);
        // The open gives no close-on-exec flag, so the dup2 makes fd 77 inheritable. When devNull
        // closes at the end of the block, 77 is the only copy, and leaked closes it when the test
        // ends.
        ASSERT_EQ(::dup2(devNull.get(), 77), 77);
    }
    const UniqueFd leaked(77);
    ASSERT_TRUE(Shell::startProgram(prog, "x"));
    const auto out = output();
    ASSERT_TRUE(out);
    const auto lines = split(*out, '\n');
    ASSERT_FALSE(lines.empty());
    // The first line is the target of the child's fd 0.
    EXPECT_EQ(lines[0], "/dev/null");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // 0-2, ls's own folder handle, the script's handle of the shell: nothing of ours.
        if (lines[i].empty()) continue;
        // Descriptors up to 10 are taken as the child's own. Fd 77 showing up would fail here.
        EXPECT_LE(std::stoi(lines[i]), 10) << "leaked fd " << lines[i];
    }
}

TEST_F(ShellTest, ProgramByWindowsPath) {
    recorder(Prefix::driveC() + "/Program Files/Prog/prog.exe");
    // The path differs in case from the folders made above and uses backslashes. It still has to
    // reach the file under driveC().
    ASSERT_TRUE(Shell::startProgram("c:\\program files\\PROG\\prog.exe", "w"));
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(split(*out, '|').at(1), "w");
}

TEST_F(ShellTest, MissingProgramIsANoOpWithALine) {
    const std::string plain = world_.dir() + "/plain";
    writeFileAtomic(plain, "not a program");
    // The cases are a missing absolute path, a file without the execute bit, a bare name not on
    // PATH, a Windows path that does not exist, and an empty string.
    for (const std::string& p : {world_.dir() + "/none", plain, std::string("no-such-program-xyz"),
                                 std::string("C:\\none.exe"), std::string()}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Shell::startProgram(p, "x")) << p;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("cannot start"), std::string::npos) << p;
        // Each failure writes exactly one line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(ShellTest, OpenGoesThroughTheOpener) {
    const std::string bin = world_.dir() + "/openerbin";
    recorder(bin + "/xdg-open");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    EXPECT_TRUE(Shell::open("http://127.0.0.1:9/services/whatismyip/whatismyip.asp"));
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(split(*out, '|').at(1), "http://127.0.0.1:9/services/whatismyip/whatismyip.asp");
    // Removed so that the next output() waits for the new write instead of reading this one.
    fs::remove(out_);

    EXPECT_TRUE(Shell::open("C:\\Docs\\guide.html"));
    out = output();
    ASSERT_TRUE(out);
    // A Windows path reaches the opener as its host path under driveC().
    EXPECT_EQ(split(*out, '|').at(1), Prefix::driveC() + "/Docs/guide.html");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Shell::open("--help"));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());

    ::setenv("PATH", world_.dir().c_str(), 1);  // no opener at all
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Shell::open("http://127.0.0.1:9/"));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(ShellTest, TunewrightFromAppPath) {
    const std::string app = world_.dir() + "/installed/";
    recorder(app + "Tunewright.exe");
    // The REG_SZ data carries its terminating NUL. app ends in '/', and the file name is found
    // directly under it.
    ASSERT_TRUE(Registry::setValue(Hive::LocalMachine, "Software\\Cloakline", "AppPath", kRegSz,
                                   std::string(app) + '\0'));
    ASSERT_TRUE(cl::core::startTunewright("2config_invisible"));
    auto out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(split(*out, '|').at(1), "2config_invisible");
    fs::remove(out_);

    // Without AppPath, the prefix's app folder.
    ASSERT_TRUE(Registry::deleteValue(Hive::LocalMachine, "Software\\Cloakline", "AppPath"));
    testing::internal::CaptureStderr();
    // Without AppPath, and with no program in appDir() yet, the start fails with a message that
    // names the file.
    EXPECT_FALSE(cl::core::startTunewright("6IE_unconfig"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Tunewright.exe"), std::string::npos);
    recorder(Prefix::appDir() + "Tunewright.exe");
    ASSERT_TRUE(cl::core::startTunewright("6IE_unconfig"));
    out = output();
    ASSERT_TRUE(out);
    EXPECT_EQ(split(*out, '|').at(1), "6IE_unconfig");
}

}  // namespace
