/*
 * Resolves the home folder and the XDG base folders from the environment at each call: an unset or
 * relative variable falls back to home plus a fixed tail, and home itself falls back to the
 * password database, then to "/".
 */
#include "platform/base/XdgDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace cl::platform {
namespace {

std::optional<std::string> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') return std::string(v);
    return std::nullopt;
}

std::string xdgDir(const char* name, const char* belowHome) {
    if (auto v = absoluteEnv(name)) return *v;
    const std::string home = userHome();
    // A home of "/" becomes empty so only the tail remains: "/" with "/.cache" gives "/.cache",
    // not "//.cache".
    return (home == "/" ? std::string() : home) + belowHome;
}

}  // namespace

std::string userHome() {
    if (auto h = absoluteEnv("HOME")) return *h;
    passwd pw{};
    passwd* found = nullptr;
    // A record larger than this buffer makes the lookup fail, which gives "/".
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

std::string xdgConfigHome() {
    return xdgDir("XDG_CONFIG_HOME", "/.config");
}

std::string xdgDataHome() {
    return xdgDir("XDG_DATA_HOME", "/.local/share");
}

std::string xdgCacheHome() {
    return xdgDir("XDG_CACHE_HOME", "/.cache");
}

std::optional<std::string> xdgRuntimeDir() {
    return absoluteEnv("XDG_RUNTIME_DIR");
}

}  // namespace cl::platform
