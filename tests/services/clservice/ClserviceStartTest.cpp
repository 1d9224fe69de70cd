// clservice takes the start-up steps of every program: its first start on a prefix that does
// not exist yet makes it and writes the installation's values, as the desktop program would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "core/Installation.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Prefix.h"
#include "tests/support/Process.h"
#include "tests/support/ServiceGuard.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

namespace settings = core::settings;

TEST(ClserviceStartTest, AFirstStartOnANewPrefixMakesIt) {
    TempPrefix world;
    const std::string fresh = world.dir() + "/fresh";
    ::setenv("CLOAKLINE_PREFIX", fresh.c_str(), 1);
    platform::Prefix::reset();
    ASSERT_FALSE(std::filesystem::exists(fresh));

    const std::string err = world.dir() + "/clservice.err";
    Process service({programPath("clservice")}, "", err);
    ASSERT_TRUE(service.started());
    // The settings are read only once clservice has made them, so this test makes nothing.
    ASSERT_TRUE(eventually([&] {
        return std::filesystem::exists(platform::Prefix::registryFile()) &&
               core::RegStringValue(settings::kAppPath).readFlag();
    })) << platform::readFile(err).value_or("");
    EXPECT_EQ(core::RegStringValue(settings::kAppPath).Get(), platform::Prefix::appDir());
    EXPECT_EQ(core::RegDwordValue(settings::kTimeOut).Get(), core::kInstalledTimeOut);

    const int status = service.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace cl::test
