// cloakline-cli clean on a constructed world: --dry-run lists and keeps, clean removes what
// the switches name.
#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "tests/cleaner/TraceWorld.h"
#include "tests/support/Process.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace settings = cl::core::settings;
using cl::test::TraceWorld;

class CleanCliTest : public cl::test::PrefixTest {
  protected:
    cl::test::RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), cl::test::programPath("cloakline-cli"));
        return cl::test::run(args);
    }
};

TEST_F(CleanCliTest, DryRunListsAndCleanRemoves) {
    TraceWorld world;
    cl::core::RegDwordValue(settings::kIClean2).Set(1);
    cl::core::RegDwordValue(settings::kIClean4).Set(1);

    auto r = cli({"clean", "--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.out.find("would remove key: HKCU\\Software\\Microsoft\\Internet Explorer\\TypedURLs\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("would remove cache entry: Cookie:user@shop.example/\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("http://shop.example/cart"), std::string::npos);  // a page entry
    EXPECT_NE(r.out.find("nothing was removed"), std::string::npos);
    EXPECT_EQ(world.remaining(), TraceWorld::allGroups());

    r = cli({"clean"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("removed key: HKCU\\Software\\Microsoft\\Internet Explorer\\TypedURLs\n"),
              std::string::npos)
        << r.out;
    auto expected = TraceWorld::allGroups();
    for (int t : {2, 4})
        for (const auto& g : TraceWorld::groupsOfTask(t))
            expected.erase(g);
    EXPECT_EQ(world.remaining(), expected);
}

TEST_F(CleanCliTest, NothingSwitchedOnAndBadOption) {
    TraceWorld world;
    auto r = cli({"clean"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("No cleaning task is switched on"), std::string::npos);
    EXPECT_EQ(world.remaining(), TraceWorld::allGroups());
    r = cli({"clean", "--bogus"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: cloakline-cli clean [--dry-run]"), std::string::npos);
}

}  // namespace
