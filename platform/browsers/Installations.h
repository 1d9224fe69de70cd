// The browser installations of the user's desktop, as Linux distributions package them: the
// distribution's own (native), Snap and Flatpak, and LibreWolf beside Firefox. One table says
// where each keeps its profiles, its caches and its lock; every edit of a browser's files, the
// cleaning and the running-browser check go by it, so an installation is never seen by one of
// them and missed by another.
//
// Whether a browser runs on a profile is decided by the profile's own lock (Firefox's
// .parentlock or lock, Chromium's SingletonLock with its SingletonSocket answering, or for a
// Snap Chromium the process its lock names) or, for a Flatpak, by the sandbox's instance list
// under $XDG_RUNTIME_DIR/.flatpak/, never by a process name: a Snap or Flatpak Firefox is
// called "firefox" too, and a sandboxed browser's lock names a process id of its sandbox.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace cl::platform::browsers {

enum class Family { Mozilla, Chromium, Epiphany };
enum class Packaging { Native, Snap, Flatpak };

struct Installation {
    Family family = Family::Mozilla;
    Packaging packaging = Packaging::Native;
    std::string browser;  // as the user knows it: "Firefox", "Firefox (Snap)", "Chromium"
    // Mozilla family: the folder of profiles.ini; Chromium family: the user data folder, whose
    // sub-folders are the profiles; GNOME Web: its one profile.
    std::string root;
    // The cache folder the browser sees ($XDG_CACHE_HOME, or the sandbox's): the user's own,
    // possibly a link they made. The browser's caches lie below it, under cacheBelow and the
    // profile's path relative to root.
    std::string cacheRoot;
    std::string cacheBelow;  // "mozilla/firefox", "chromium", "epiphany", ...
    std::string appId;       // the Flatpak application ("org.mozilla.firefox"); "" otherwise
};

// Every installation of the table, resolved against HOME and the XDG folders now, whether
// present or not, in the table's order.
std::vector<Installation> allInstallations();
// Those whose root folder exists.
std::vector<Installation> installations();
std::vector<Installation> installations(Family family);
// The installation whose root is that folder; nullptr-like (browser "") when none.
Installation installationAt(const std::string& root);

// A Mozilla-family profile is held while a browser holds its .parentlock (an fcntl lock), or,
// where no .parentlock exists, while the process its "lock" link names lives. holder receives
// the holding process (0 when unknown).
bool mozillaProfileHeld(const std::string& profileDir, pid_t* holder = nullptr);
// A Chromium user data folder is held while its SingletonLock exists and the SingletonSocket
// it sits beside answers (or, before the socket is made, the process the lock names lives);
// a lock of another host cannot be checked and counts as held.
bool chromiumDataDirHeld(const std::string& dataDir);
// The process a Chromium SingletonLock names lives (a lock of another host counts as held):
// for a browser whose SingletonSocket we cannot reach.
bool chromiumLockProcessLives(const std::string& dataDir);
// A Flatpak application runs: an instance of it is listed under $XDG_RUNTIME_DIR/.flatpak/
// and its sandbox still holds the instance's lock.
bool flatpakAppRunning(std::string_view appId);
// The installation's browser runs on the profile (lockDir: the profile folder for Mozilla,
// the user data folder for Chromium): the lock above, or the installation's Flatpak instance.
bool browserRunsOn(const Installation& installation, const std::string& lockDir);

}  // namespace cl::platform::browsers
