#include "cleaner/BrowserProfiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "browsercfg/ChromiumPrefs.h"
#include "browsercfg/ProfilesIni.h"
#include "platform/base/UniqueFd.h"
#include "platform/paths/Paths.h"
#include "platform/processes/Processes.h"

namespace cl::cleaner {

namespace {

using platform::Paths;

constexpr const char* kChromiumProfileMark = "Preferences";
constexpr const char* kChromiumFirstProfile = "Default";
constexpr const char* kChromiumProfilePrefix = "Profile ";
constexpr const char* kChromiumCaches[] = {"Cache", "Code Cache"};

constexpr const char* kFirefox = "Firefox";
constexpr const char* kFirefoxCache = "cache2";
constexpr const char* kFirefoxFcntlLock = ".parentlock";
constexpr const char* kFirefoxLinkLock = "lock";

constexpr const char* kEpiphany = "GNOME Web";
constexpr const char* kEpiphanyFolder = "epiphany";
constexpr const char* kEpiphanyPrograms[] = {"epiphany", "epiphany-browser"};

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string xdgDir(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;
    return Paths::homeDir() + fallback;
}

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isPlainFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> linkTarget(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

// True while a process of that id exists (one we may not signal exists too).
bool processAlive(const std::string& digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void addChromium(std::vector<BrowserProfile>& out) {
    const std::string config = xdgDir("XDG_CONFIG_HOME", "/.config");
    const std::string cache = xdgDir("XDG_CACHE_HOME", "/.cache");
    for (const auto& family : browsercfg::chromiumFamilyDirs()) {
        const std::string& userData = family.path;
        if (!userData.starts_with(config + "/")) continue;
        const std::string folder = userData.substr(config.size() + 1);
        const auto entries = Paths::listHost(userData);
        if (!entries) continue;
        for (const auto& e : *entries) {
            if (!e.isDir || e.isLink) continue;
            const std::string dir = userData + "/" + e.name;
            // Chromium writes Preferences late: a profile in its first run is known by name.
            if (!isPlainFile(dir + "/" + kChromiumProfileMark) && e.name != kChromiumFirstProfile &&
                !e.name.starts_with(kChromiumProfilePrefix))
                continue;
            BrowserProfile p;
            p.family = BrowserFamily::Chromium;
            p.browser = family.name;
            p.name = e.name;
            p.dir = dir;
            p.lockDir = userData;
            // Chromium keeps the caches of a profile under the configuration folder at the
            // same place below the cache folder.
            p.cacheRoot = cache;
            for (const char* c : kChromiumCaches)
                p.cacheFolders.push_back(folder + "/" + e.name + "/" + c);
            out.push_back(std::move(p));
        }
    }
}

void addFirefox(std::vector<BrowserProfile>& out) {
    const std::string root = Paths::firefoxRoot();
    const std::string cache = xdgDir("XDG_CACHE_HOME", "/.cache");
    auto profiles = browsercfg::profilesIn(root);
    std::sort(profiles.begin(), profiles.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    for (const auto& ini : profiles) {
        if (!isDir(ini.path)) continue;
        BrowserProfile p;
        p.family = BrowserFamily::Firefox;
        p.browser = kFirefox;
        p.name = ini.name;
        p.dir = ini.path;
        p.lockDir = ini.path;
        // A profile below the profile root keeps its cache at the same place below
        // $XDG_CACHE_HOME/mozilla/firefox; any other keeps it in its own folder.
        if (ini.path.starts_with(root + "/")) {
            p.cacheRoot = cache;
            p.cacheFolders = {"mozilla/firefox/" + ini.path.substr(root.size() + 1) + "/" +
                              kFirefoxCache};
        } else {
            p.cacheRoot = ini.path;
            p.cacheFolders = {kFirefoxCache};
        }
        out.push_back(std::move(p));
    }
}

void addEpiphany(std::vector<BrowserProfile>& out) {
    const std::string dir = xdgDir("XDG_DATA_HOME", "/.local/share") + "/" + kEpiphanyFolder;
    if (!isDir(dir)) return;
    BrowserProfile p;
    p.family = BrowserFamily::Epiphany;
    p.browser = kEpiphany;
    p.name = "default";
    p.dir = dir;
    p.lockDir = dir;
    p.cacheRoot = xdgDir("XDG_CACHE_HOME", "/.cache");
    p.cacheFolders = {kEpiphanyFolder};
    out.push_back(std::move(p));
}

// Firefox holds an fcntl lock on .parentlock while it runs, and that lock decides; the
// "ip:+pid" link only counts where no .parentlock exists.
bool firefoxRunning(const std::string& profile) {
    platform::UniqueFd fd(::open((profile + "/" + kFirefoxFcntlLock).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd) {
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        if (::fcntl(fd.get(), F_GETLK, &lk) != 0) return true;
        return lk.l_type != F_UNLCK;
    }
    const auto target = linkTarget(profile + "/" + kFirefoxLinkLock);
    if (!target) return false;
    const auto plus = target->rfind(":+");
    return plus == std::string::npos || processAlive(target->substr(plus + 2));
}

// GNOME Web keeps no lock file: it runs as one application per user, so any of its processes
// holds the profile.
bool epiphanyRunning() {
    for (const auto& p : platform::processSnapshot())
        for (const char* name : kEpiphanyPrograms)
            if (p.exeName == name) return true;
    return false;
}

}  // namespace

std::vector<BrowserProfile> findBrowserProfiles() {
    std::vector<BrowserProfile> out;
    addChromium(out);
    addFirefox(out);
    addEpiphany(out);
    return out;
}

bool browserRunning(const BrowserProfile& profile) {
    switch (profile.family) {
        case BrowserFamily::Chromium:
            return browsercfg::chromiumDirInUse(profile.lockDir);
        case BrowserFamily::Firefox:
            return firefoxRunning(profile.lockDir);
        case BrowserFamily::Epiphany:
            return epiphanyRunning();
    }
    return true;
}

}  // namespace cl::cleaner
