// A new prefix is the user's alone: the folder 0700, the settings store 0600 (it holds the
// last host the user visited), whatever the umask.
#include "platform/base/Prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/registry/Registry.h"
#include "tests/support/TempPrefix.h"

namespace {

// Keeps the permission bits together with setuid, setgid and sticky, and gives 0 when stat fails,
// so a missing path never equals 0700 or 0600.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PrefixTest : public cl::test::PrefixTest {};

TEST_F(PrefixTest, NewPrefixAndStoreAreTheUsersAlone) {
    using cl::platform::Prefix;
    using cl::platform::Registry;
    // Under umask 022 new folders would default to 0755 and files to 0644, so ending up at 0700
    // and 0600 shows the modes are set explicitly; the old umask is restored after the write.
    const mode_t saved = ::umask(022);
    const std::string fresh = world_.dir() + "/data/cloakline";
    ::setenv("CLOAKLINE_PREFIX", fresh.c_str(), 1);
    Prefix::reset();
    // The first store write creates both the prefix and the store. The length 16 is the 15 visible
    // characters plus the terminating NUL, which is kept in the value.
    ASSERT_TRUE(Registry::setValue(cl::platform::Hive::LocalMachine, "Software\\Cloakline",
                                   "LastDomain", cl::platform::kRegSz,
                                   std::string("private.example", 16)));
    ::umask(saved);
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(Prefix::registryFile()), 0600u);
    // The side files are checked only when the store has left them on disk.
    for (const char* side : {"-wal", "-shm"}) {
        if (std::filesystem::exists(Prefix::registryFile() + side)) {
            EXPECT_EQ(modeOf(Prefix::registryFile() + side), 0600u) << side;
        }
    }
    EXPECT_EQ(modeOf(Prefix::runDir()), 0700u);
    // Closes the store that setValue opened, before the prefix is thrown away.
    Registry::closeForTests();
}

// A run folder that is a link to a 0755 folder: ensureCreated must succeed without replacing the
// link or tightening its target's mode.
TEST_F(PrefixTest, ARunFolderThatIsALinkKeepsItsTargetsMode) {
    using cl::platform::Prefix;
    const std::string fresh = world_.dir() + "/linked";
    const std::string elsewhere = world_.dir() + "/shared-run";
    std::filesystem::create_directories(fresh);
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    std::filesystem::create_directory_symlink(elsewhere, fresh + "/run");
    ::setenv("CLOAKLINE_PREFIX", fresh.c_str(), 1);
    Prefix::reset();
    EXPECT_TRUE(Prefix::ensureCreated());
    EXPECT_EQ(modeOf(elsewhere), 0755u);
    EXPECT_TRUE(std::filesystem::is_symlink(fresh + "/run"));
}

// A prefix that is a regular file makes ensureCreated fail, and the reason it gives names the path
// and carries the system's error text.
TEST_F(PrefixTest, AnUnusablePrefixSaysWhy) {
    using cl::platform::Prefix;
    const std::string file = world_.dir() + "/a-file";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        std::fclose(f);
    }
    ::setenv("CLOAKLINE_PREFIX", file.c_str(), 1);
    Prefix::reset();
    std::string why;
    EXPECT_FALSE(Prefix::ensureCreated(&why));
    EXPECT_NE(why.find(file), std::string::npos) << why;
    EXPECT_NE(why.find("Not a directory"), std::string::npos) << why;
}

}  // namespace
