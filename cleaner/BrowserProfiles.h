// The browser profiles of the user's desktop, in every installation of the table of browser
// installations (platform/browsers/Installations.h: native, Snap, Flatpak), found the way the
// browsers lay them out: the Chromium family's user data folders (a profile is a folder that
// holds "Preferences" or bears a profile's name, "Default" or "Profile <n>"), the Mozilla
// family from its profiles.ini, GNOME Web's one profile.
// Nothing outside those layouts is ever looked at. Each browser's own lock (or its Flatpak
// instance) tells whether it runs on a profile.
#pragma once

#include <string>
#include <vector>

#include "platform/browsers/Installations.h"

namespace cl::cleaner {

enum class BrowserFamily { Chromium, Firefox, Epiphany };

struct BrowserProfile {
    BrowserFamily family = BrowserFamily::Chromium;
    std::string browser;  // "Chromium", "Google Chrome", "Firefox (Snap)", "GNOME Web", ...
    platform::browsers::Installation installation;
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
