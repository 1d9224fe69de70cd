// Chromium-family browsers (Chromium, Google Chrome, Brave, Edge, Vivaldi, native or Flatpak)
// take their proxy from the desktop's settings only on the desktops they know (GNOME and its
// kin, KDE); elsewhere (XFCE, LXQt, tiling window managers) they go direct. And their WebRTC
// would still send UDP (STUN) straight from the machine and show any page the real address.
// While protection is on, every profile of theirs gets the WebRTC IP handling policy
// "disable_non_proxied_udp" in its Preferences file and, where the desktop's settings do not
// reach Chromium, its own proxy setting pointed at the relay; the user's own values are kept
// (SavedPrefs) and given back when protection goes off.
//
// A browser rewrites its Preferences from memory while it runs, so a profile folder whose
// browser runs is never edited: configuring reports it (its WebRTC stays exposed until it is
// closed and protection is enabled again), and a give-back waits for a later unconfigure. Only
// existing Preferences files are edited; the edit changes the one member and keeps every
// other byte of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browsers/Installations.h"

namespace cl::browsercfg {

inline constexpr const char* kChromiumPrefs = "Chromium";
inline constexpr const char* kChromiumProxyPrefs = "ChromiumProxy";
inline constexpr const char* kWebRtcPolicyOn = "disable_non_proxied_udp";

// One browser's folder of profiles ("user data directory").
struct ChromiumFamilyDir {
    std::string name;  // as the user knows the browser: "Chromium", "Google Chrome", ...
    std::string path;
    platform::browsers::Installation installation;
};

// The folders of the family's installations (platform/browsers/Installations.h) that exist.
std::vector<ChromiumFamilyDir> chromiumFamilyDirs();
// The Preferences files of the folder's profiles ("Default", "Profile 1", ...), sorted.
std::vector<std::string> chromiumPreferenceFiles(const std::string& dataDir);
// True while a browser holds the folder (its lock, or its Flatpak instance, says so).
bool chromiumDirInUse(const std::string& dataDir);

// The edit of one Preferences text (JSON). Sets webrtc.ip_handling_policy; record receives
// what the give-back needs. nullopt when the text is not a JSON object (the file is skipped).
std::optional<std::string> forceWebRtcPolicy(std::string_view json, std::string* record);
// Gives back what record says: the user's value, or no member (and no "webrtc" object when
// there was none). nullopt when the text is not a JSON object.
std::optional<std::string> giveBackWebRtcPolicy(std::string_view json, std::string_view record);
// The policy's value in the text, as written ("" when absent or not JSON).
std::string webRtcPolicyOf(std::string_view json);

// Chromium's own proxy setting (the "proxy" member), pointed at relay ("host:port") as a fixed
// server; record receives what the give-back needs. nullopt when the text is not a JSON
// object. A proxy set there precedes the desktop's settings.
std::optional<std::string> forceProxyMember(std::string_view json, std::string_view relay,
                                            std::string* record);
std::optional<std::string> giveBackProxyMember(std::string_view json, std::string_view record);
// The "proxy" member's value as written ("" when absent or not JSON).
std::string proxyMemberOf(std::string_view json);

// What a configure could not do, by browser name: profiles whose WebRTC stays exposed, and
// (where the desktop's settings do not reach Chromium) profiles that still go direct, because
// their browser was running.
struct ChromiumOutcome {
    std::vector<std::string> webRtcExposed;
    std::vector<std::string> proxyDirect;
};
// Sets every profile of the family whose browser is not running: the WebRTC policy, and with
// ownSettings (the desktop's settings do not reach Chromium) the proxy member pointed at relay.
ChromiumOutcome ConfigureChromiumFamily(const std::string& relay, bool ownSettings);
// Gives the user's values back to every profile that has a record and whose browser is not
// running (a running one keeps its record for a later unconfigure).
void UnconfigureChromiumFamily();

}  // namespace cl::browsercfg
