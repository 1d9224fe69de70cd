#include "tests/support/TempPrefix.h"

#include <cstdlib>
#include <filesystem>

#include "platform/base/Prefix.h"
#include "platform/registry/Registry.h"

namespace cl::test {

TempPrefix::TempPrefix() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cloakline-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    prefix_ = dir_ + "/prefix";
    home_ = dir_ + "/home";
    std::filesystem::create_directories(home_);
    ::setenv("CLOAKLINE_PREFIX", prefix_.c_str(), 1);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), 1);
    // The desktop's proxy settings follow the Internet settings that tests change: keep
    // them in this HOME (GSettings' keyfile backend, kioslaverc) and off any real session
    // bus, where dconf and running programs would take them.
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("KDE_FULL_SESSION");
    ::unsetenv("DESKTOP_SESSION");
    ::unsetenv("GNOME_DESKTOP_SESSION_ID");
    platform::Prefix::reset();
    platform::Prefix::ensureCreated();
}

TempPrefix::~TempPrefix() {
    platform::Registry::closeForTests();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ::unsetenv("CLOAKLINE_PREFIX");
    platform::Prefix::reset();
}

std::string programPath(const std::string& name) {
    return std::string(CL_BIN_DIR) + "/" + name;
}

}  // namespace cl::test
