// Replacing a file whole: files the user may not write stay as they are, modes come from
// fchmod (the process's umask is never touched), and temporary files left by a killed writer
// go at the next write of the same file.
#include "platform/base/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/base/UniqueFd.h"
#include "platform/ini/IniFile.h"
#include "tests/support/AsUnprivileged.h"
#include "tests/support/TempPrefix.h"

namespace fs = std::filesystem;
using cl::platform::readFile;
using cl::platform::UniqueFd;
using cl::platform::writeFileAtomic;

std::atomic<int> g_umaskCalls{0};

// Stands in for the C library's umask in this test binary, counting its callers.
extern "C" mode_t umask(mode_t mask) noexcept {
    ++g_umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

class AtomicFileTest : public cl::test::PrefixTest {
  protected:
    std::string dir() const { return world_.dir(); }
};

// A FIFO or a link where a file of ours should be: never waited on, never written through.
TEST_F(AtomicFileTest, SpecialFilesAreRefusedWithoutBlocking) {
    const std::string fifo = dir() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readFile(fifo), std::nullopt);  // returns at once: nobody writes the FIFO
    const std::string target = dir() + "/target";
    ASSERT_TRUE(writeFileAtomic(target, "keep"));
    const std::string link = dir() + "/link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    struct Case {
        std::string path;
        int flags;
        const char* why;
    };
    // Each refusal names the file and what is in its place.
    for (const Case& c :
         {Case{fifo, O_RDONLY, "/fifo is a FIFO, not a regular file"},
          Case{fifo, O_WRONLY | O_CREAT | O_APPEND, "/fifo is a FIFO, not a regular file"},
          Case{link, O_WRONLY | O_TRUNC, "/link is a symbolic link, not a regular file"},
          Case{dir(), O_RDONLY, " is a directory, not a regular file"}}) {
        std::string why;
        EXPECT_FALSE(cl::platform::openRegularFile(c.path, c.flags, 0600, &why)) << c.path;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_TRUE(cl::platform::openRegularFile(target, O_RDONLY));
    // A bounded read stops at its limit and refuses the same files.
    EXPECT_EQ(cl::platform::readFileHead(fifo, 10), std::nullopt);
    EXPECT_EQ(cl::platform::readFileHead(target, 2), "ke");
    EXPECT_EQ(cl::platform::readFileHead(target, 100), "keep");
}

// A browser's settings file made read-only by its user keeps its bytes; a writable one
// beside it is rewritten, so the child really wrote as that user.
TEST_F(AtomicFileTest, FileTheUserMayNotWriteIsLeft) {
    cl::test::Unprivileged user;
    if (!user.available()) GTEST_SKIP() << "no unprivileged user to run as";
    const std::string folder = user.makeFolder(fs::temp_directory_path());
    ASSERT_FALSE(folder.empty());
    struct Case {
        const char* what;
        std::string file, before;
        std::function<bool(const std::string&)> write;
        std::string after;  // when writable
    } cases[] = {
        {"prefs.js", "prefs.js", "user_pref(\"a\", 1);\r\n",
         [](const std::string& p) { return writeFileAtomic(p, "changed"); }, "changed"},
        {"Opera6.ini", "Opera6.ini", "[Proxy]\r\nUse HTTP=0\r\n",
         [](const std::string& p) {
             return cl::platform::IniFile::writeString(p, "Proxy", "Use HTTP", "1");
         },
         "[Proxy]\r\nUse HTTP=1\r\n"},
    };
    for (const auto& c : cases) {
        for (const mode_t mode : {0444, 0644}) {
            const std::string path = folder + "/" + c.file;
            fs::remove(path);
            ASSERT_TRUE(writeFileAtomic(path, c.before));
            ASSERT_TRUE(user.own(path));
            ::chmod(path.c_str(), mode);
            const auto wrote = user.run([&] { return c.write(path); });
            ASSERT_TRUE(wrote.has_value()) << c.what;
            EXPECT_EQ(*wrote, mode != 0444) << c.what << " " << std::oct << mode;
            EXPECT_EQ(readFile(path), mode == 0444 ? c.before : c.after) << c.what;
            EXPECT_EQ(modeOf(path), mode) << c.what;
            EXPECT_EQ(names(folder), std::vector<std::string>{c.file}) << c.what;
        }
        fs::remove(folder + "/" + c.file);
    }
    fs::remove_all(folder);
}

TEST_F(AtomicFileTest, ModesComeFromTheOldFileOrTheUmask) {
    const mode_t saved = ::umask(027);
    const std::string fresh = dir() + "/fresh";
    EXPECT_TRUE(writeFileAtomic(fresh, "a"));
    EXPECT_EQ(modeOf(fresh), 0640u);
    const std::string kept = dir() + "/kept";
    ASSERT_TRUE(writeFileAtomic(kept, "a"));
    ::chmod(kept.c_str(), 0604);
    EXPECT_TRUE(writeFileAtomic(kept, "b"));
    EXPECT_EQ(modeOf(kept), 0604u);
    EXPECT_EQ(::umask(saved), 027u);
}

// The umask is process-wide: changing it around a write, even briefly, gives a file another
// thread creates in that moment the wrong mode. Every call of it in this binary is counted.
TEST_F(AtomicFileTest, TheUmaskIsNeverTouched) {
    const int before = g_umaskCalls.load();
    EXPECT_TRUE(writeFileAtomic(dir() + "/new", "a"));
    EXPECT_TRUE(writeFileAtomic(dir() + "/new", "b"));
    EXPECT_EQ(g_umaskCalls.load(), before);
}

TEST_F(AtomicFileTest, TemporaryFilesOfKilledWritersGoAtTheNextWrite) {
    const std::string target = dir() + "/MyProxies.txt";
    ASSERT_TRUE(writeFileAtomic(target, "old"));
    // Left by a writer killed midway: no one holds them.
    ASSERT_TRUE(writeFileAtomic(target + ".cltmp-AbC123", std::string(4096, 'x')));
    ASSERT_TRUE(writeFileAtomic(target + ".cltmp-zzzzzz", "y"));
    // Held by a writer still at work (its lock), and files that only look alike.
    const std::string live = target + ".cltmp-LIVE00";
    ASSERT_TRUE(writeFileAtomic(live, "z"));
    UniqueFd liveFd(::open(live.c_str(), O_RDWR | O_CLOEXEC));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(liveFd.get(), F_OFD_SETLK, &fl), 0);
    for (const char* other : {".cltmp-toolong1", ".backup", ".cltmp-"})
        ASSERT_TRUE(writeFileAtomic(target + other, "keep"));
    ASSERT_TRUE(writeFileAtomic(dir() + "/Other.txt.cltmp-AbC123", "other target's"));
    ASSERT_TRUE(writeFileAtomic(dir() + "/outside", "outside"));
    fs::create_symlink(dir() + "/outside", target + ".cltmp-link00");

    ASSERT_TRUE(writeFileAtomic(target, "new"));

    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(fs::exists(target + ".cltmp-AbC123"));
    EXPECT_FALSE(fs::exists(target + ".cltmp-zzzzzz"));
    EXPECT_TRUE(fs::exists(live));
    for (const char* other : {".cltmp-toolong1", ".backup", ".cltmp-"})
        EXPECT_TRUE(fs::exists(target + other)) << other;
    EXPECT_TRUE(fs::exists(dir() + "/Other.txt.cltmp-AbC123"));
    EXPECT_TRUE(fs::is_symlink(target + ".cltmp-link00"));  // not ours: a link
    EXPECT_EQ(readFile(dir() + "/outside"), "outside");
}

}  // namespace
