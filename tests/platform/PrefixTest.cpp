// A new prefix is the user's alone: the folder 0700, the settings store 0600 (it holds the
// last host the user visited), whatever the umask.
#include "platform/base/Prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry/Registry.h"
#include "tests/support/TempPrefix.h"

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PrefixTest : public cl::test::PrefixTest {};

TEST_F(PrefixTest, NewPrefixAndStoreAreTheUsersAlone) {
    using cl::platform::Prefix;
    using cl::platform::Registry;
    const mode_t saved = ::umask(022);
    const std::string fresh = world_.dir() + "/data/cloakline";
    ::setenv("CLOAKLINE_PREFIX", fresh.c_str(), 1);
    Prefix::reset();
    ASSERT_TRUE(Registry::setValue(cl::platform::Hive::LocalMachine, "Software\\Cloakline",
                                   "LastDomain", cl::platform::kRegSz,
                                   std::string("private.example", 16)));
    ::umask(saved);
    EXPECT_EQ(modeOf(fresh), 0700u);
    EXPECT_EQ(modeOf(Prefix::registryFile()), 0600u);
    for (const char* side : {"-wal", "-shm"}) {
        if (std::filesystem::exists(Prefix::registryFile() + side)) {
            EXPECT_EQ(modeOf(Prefix::registryFile() + side), 0600u) << side;
        }
    }
    EXPECT_EQ(modeOf(Prefix::runDir()), 0700u);
    Registry::closeForTests();
}

}  // namespace
