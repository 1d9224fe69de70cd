// The desktop's own proxy settings follow the per-connection options of the connection in
// use: GNOME's (GSettings) and KDE's (kioslaverc), wherever present, so browsers and programs
// that read the desktop's settings (Chromium, GNOME Web, KDE and GIO programs) go through the
// relay while the connection points at it, and get the user's own settings back when it goes
// direct.
//
// Before the first change the user's own settings of each desktop are saved in the registry
// (current-user hive, under the owner's savedKey, one subkey per desktop); a restore puts back
// exactly those and forgets them. The record outlives a crash: repairIfOrphaned(), called when
// the owner's programs start, restores a desktop left pointing at a relay port that none of
// them serves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::platform::desktopproxy {

// What the program using this module tells it once, at its start: the key under which the
// user's own settings are kept, and the names of its programs (a listener on the relay port
// run by one of them is its own). Until then the desktops are left alone.
struct Owner {
    std::string savedKey;
    std::vector<std::string> programs;
};
void configure(Owner owner);

// Hosts that never go through the relay on the desktop: loopback, as the Internet library
// never proxies it and local services must keep working.
inline constexpr const char* kLoopbackHosts[] = {"localhost", "127.0.0.0/8", "::1"};

struct DesktopState {
    std::string desktop;  // "GNOME", "KDE"
    bool present = false;
    std::string now;       // what its settings say now ("" when not present)
    bool saved = false;    // the user's own settings are kept for a restore
    std::string proxy;     // what it was pointed at, when saved
    std::string pointsAt;  // "host:port" the settings point at now, read back; "" direct
};

// Points every present desktop at proxy ("host:port", or "http=host:port;..." whose http
// entry counts). bypass: the connection's bypass list (entries separated by ';', ',' or
// blanks; "<local>" has no desktop form); loopback is always added. True when every
// present desktop took it; a desktop whose user settings cannot be saved is left alone.
bool pointAt(std::string_view proxy, std::string_view bypass);
// Puts back the saved settings of every desktop that has them, and forgets them on success.
// True when nothing is left saved.
bool restore();
// The connection in use was set: a proxy (proxyOn) points the desktops at it, direct
// restores them. False when a present desktop did not take it.
bool follow(bool proxyOn, std::string_view proxy, std::string_view bypass);

// The present desktops whose settings, read back now, do not send web requests to proxy
// ("host:port"): a read-only file, keys the user locked. Their names ("KDE").
std::vector<std::string> notPointedAt(std::string_view proxy);

std::vector<DesktopState> states();

// The desktop whose proxy settings Chromium reads, decided from the environment as Chromium
// decides it (XDG_CURRENT_DESKTOP, then DESKTOP_SESSION, then GNOME_DESKTOP_SESSION_ID and
// KDE_FULL_SESSION): "GNOME" for GNOME, Unity, Cinnamon, Deepin, Pantheon and UKUI (GSettings),
// "KDE" for KDE (kioslaverc), "" for XFCE, LXQt and everything else, where Chromium reads only
// the proxy variables of its environment and its own settings.
std::string chromiumDesktop();
// True when Chromium, started now, would reach proxy ("host:port") through the desktop's
// settings: its desktop is present and its settings, read back, point there.
bool desktopCarriesChromium(std::string_view proxy);

// Some process of the owner's programs, run by this user, listens on the TCP port.
bool servedByOurs(int port);

// Called when a program starts: a desktop whose saved record names a proxy port that no
// process of the owner's programs listens on, written by a process that is gone (or is not
// one of them), is restored. Returns the desktops restored, with the proxy they pointed at.
std::vector<DesktopState> repairIfOrphaned();

}  // namespace cl::platform::desktopproxy
