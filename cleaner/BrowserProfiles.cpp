/*
 * Builds the list of browser profiles from the table of installations, one BrowserProfile per
 * profile folder, each with its folder, the folder holding its lock, and its cache folders given
 * relative to a cache root. Chromium profiles come from listing the user data folder, Mozilla ones
 * from profiles.ini, and GNOME Web has one profile at its root. browserRunning passes the
 * installation and that lock folder to the platform check.
 */
#include "cleaner/BrowserProfiles.h"

#include <sys/stat.h>

#include <algorithm>

#include "browsercfg/ProfilesIni.h"
#include "platform/browsers/Installations.h"
#include "platform/paths/Paths.h"

namespace cl::cleaner {

namespace {

namespace browsers = platform::browsers;
using platform::Paths;

constexpr const char* kChromiumProfileMark = "Preferences";
constexpr const char* kChromiumFirstProfile = "Default";
constexpr const char* kChromiumProfilePrefix = "Profile ";
constexpr const char* kChromiumCaches[] = {"Cache", "Code Cache"};

constexpr const char* kFirefoxCache = "cache2";

// Uses stat, so a link to a folder counts as a folder here, unlike isPlainFile, where lstat makes
// a link named Preferences not count.
bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isPlainFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Fills only the fields shared by every family; the caller sets the name, folders and caches.
BrowserProfile profileOf(const browsers::Installation& in, BrowserFamily family) {
    BrowserProfile p;
    p.family = family;
    p.browser = in.browser;
    p.installation = in;
    return p;
}

void addChromium(std::vector<BrowserProfile>& out, const browsers::Installation& in) {
    const auto entries = Paths::listHost(in.root);
    if (!entries) return;
    for (const auto& e : *entries) {
        // Links are skipped, so a profile folder reached through a link is never taken.
        if (!e.isDir || e.isLink) continue;
        const std::string dir = in.root + "/" + e.name;
        // Chromium writes Preferences late: a profile in its first run is known by name.
        if (!isPlainFile(dir + "/" + kChromiumProfileMark) && e.name != kChromiumFirstProfile &&
            !e.name.starts_with(kChromiumProfilePrefix))
            continue;
        BrowserProfile p = profileOf(in, BrowserFamily::Chromium);
        p.name = e.name;
        p.dir = dir;
        // Every profile of one installation gets the same lock folder, the user data folder.
        p.lockDir = in.root;
        // Chromium keeps the caches of a profile at the same place below its cache folder.
        p.cacheRoot = in.cacheRoot;
        // With cacheBelow "c" and profile "Profile 1" this gives "c/Profile 1/Cache" and
        // "c/Profile 1/Code Cache".
        for (const char* c : kChromiumCaches)
            p.cacheFolders.push_back(in.cacheBelow + "/" + e.name + "/" + c);
        out.push_back(std::move(p));
    }
}

void addMozilla(std::vector<BrowserProfile>& out, const browsers::Installation& in) {
    auto profiles = browsercfg::profilesIn(in.root);
    // Sorted by path, so the order does not depend on how profiles.ini lists them.
    std::sort(profiles.begin(), profiles.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    for (const auto& ini : profiles) {
        if (!isDir(ini.path)) continue;
        BrowserProfile p = profileOf(in, BrowserFamily::Firefox);
        p.name = ini.name;
        p.dir = ini.path;
        p.lockDir = ini.path;
        // A profile below the profile root keeps its cache at the same place below the
        // browser's cache folder; any other keeps it in its own folder.
        if (ini.path.starts_with(in.root + "/")) {
            p.cacheRoot = in.cacheRoot;
            // Root "/r" and path "/r/Profiles/ab" give "Profiles/ab", so the folder is cacheBelow
            // + "/Profiles/ab/cache2".
            p.cacheFolders = {in.cacheBelow + "/" + ini.path.substr(in.root.size() + 1) + "/" +
                              kFirefoxCache};
        } else {
            p.cacheRoot = ini.path;
            p.cacheFolders = {kFirefoxCache};
        }
        out.push_back(std::move(p));
    }
}

void addEpiphany(std::vector<BrowserProfile>& out, const browsers::Installation& in) {
    BrowserProfile p = profileOf(in, BrowserFamily::Epiphany);
    p.name = "default";
    p.dir = in.root;
    p.lockDir = in.root;
    p.cacheRoot = in.cacheRoot;
    // The whole cacheBelow folder is this profile's cache.
    p.cacheFolders = {in.cacheBelow};
    out.push_back(std::move(p));
}

}  // namespace

std::vector<BrowserProfile> findBrowserProfiles() {
    std::vector<BrowserProfile> out;
    // The families in a fixed order, each installation in the table's.
    for (const auto& in : browsers::installations(browsers::Family::Chromium))
        addChromium(out, in);
    for (const auto& in : browsers::installations(browsers::Family::Mozilla))
        addMozilla(out, in);
    for (const auto& in : browsers::installations(browsers::Family::Epiphany))
        addEpiphany(out, in);
    return out;
}

bool browserRunning(const BrowserProfile& profile) {
    return browsers::browserRunsOn(profile.installation, profile.lockDir);
}

}  // namespace cl::cleaner
