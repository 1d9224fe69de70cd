// The browser profiles of the user's desktop, found the way the browsers lay them out: the
// Chromium family under $XDG_CONFIG_HOME (a profile is a folder of the user data folder that
// holds "Preferences" or bears a profile's name, "Default" or "Profile <n>"), Firefox from its
// profiles.ini, GNOME Web in $XDG_DATA_HOME/epiphany.
// Nothing outside those layouts is ever looked at. Each browser's own lock tells whether it
// runs on a profile.
#pragma once

#include <string>
#include <vector>

namespace cl::cleaner {

enum class BrowserFamily { Chromium, Firefox, Epiphany };

struct BrowserProfile {
    BrowserFamily family = BrowserFamily::Chromium;
    std::string browser;  // "Chromium", "Google Chrome", "Firefox", "GNOME Web", ...
    std::string name;     // "Default", the profiles.ini name, ...
    std::string dir;      // host path of the profile folder
    std::string lockDir;  // the folder holding the browser's lock (Chromium: the user data folder)
    // The disk caches: folders below cacheRoot ("a/b/c"), emptied without following links.
    // cacheRoot itself is the user's (it may be a link the user made).
    std::string cacheRoot;
    std::vector<std::string> cacheFolders;
};

// Every profile found now, browsers in a fixed order, profiles sorted by folder.
std::vector<BrowserProfile> findBrowserProfiles();

// True while the profile's browser runs on it (or the lock says so and cannot be proved stale).
bool browserRunning(const BrowserProfile& profile);

}  // namespace cl::cleaner
