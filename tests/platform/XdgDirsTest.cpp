// The home and the XDG base folders follow one rule: a variable counts only when absolute;
// HOME missing or relative gives the password database's home. The prefix's default place
// follows the same rule.
#include "platform/base/XdgDirs.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/base/Prefix.h"
#include "tests/support/TempPrefix.h"

namespace {

using namespace cl::platform;

class XdgDirsTest : public cl::test::PrefixTest {};

void setOrUnset(const char* name, const char* value) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

TEST_F(XdgDirsTest, AVariableCountsOnlyWhenAbsolute) {
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    const std::string own = pw->pw_dir;
    const std::string h = world_.home();
    struct Row {
        const char* home;  // nullptr: unset
        const char* xdg;   // the same value for XDG_CONFIG/DATA/CACHE_HOME and XDG_RUNTIME_DIR
        std::string base;  // the folder the XDG paths below are made from; "" when xdg is used
    } rows[] = {
        {h.c_str(), nullptr, h},         {h.c_str(), "", h},
        {h.c_str(), "relative/dir", h},  {h.c_str(), "/abs/x", ""},
        {nullptr, nullptr, own},         {"", nullptr, own},
        {"relative/home", nullptr, own}, {"relative/home", "/abs/x", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("HOME=") + (r.home ? r.home : "(unset)") +
                     " XDG=" + (r.xdg ? r.xdg : "(unset)"));
        setOrUnset("HOME", r.home);
        for (const char* v :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            setOrUnset(v, r.xdg);
        ::unsetenv("CLOAKLINE_PREFIX");
        Prefix::reset();
        const std::string home = r.home && r.home[0] == '/' ? r.home : own;
        EXPECT_EQ(userHome(), home);
        const bool fromVar = r.base.empty();
        EXPECT_EQ(xdgConfigHome(), fromVar ? "/abs/x" : r.base + "/.config");
        EXPECT_EQ(xdgDataHome(), fromVar ? "/abs/x" : r.base + "/.local/share");
        EXPECT_EQ(xdgCacheHome(), fromVar ? "/abs/x" : r.base + "/.cache");
        EXPECT_EQ(xdgRuntimeDir(), fromVar ? std::optional<std::string>("/abs/x") : std::nullopt);
        EXPECT_EQ(Prefix::root(), xdgDataHome() + "/cloakline");
    }
}

}  // namespace
