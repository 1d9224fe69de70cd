// The Mozilla family (Firefox, the Mozilla suite, Netscape): their prefs.js edited to point
// the browser at the local relay and to take it off again. Each profile root is one pass:
// find the file, edit it once, write it back. Files are edited only when they exist, and a
// file that cannot be read or written is skipped. The browser must be closed first.
//
// Besides the Windows roots (the native Firefox through its mount), the passes cover the
// profile roots of the other Mozilla-family installations present (Snap, Flatpak, LibreWolf).
//
// Firefox and the Mozilla suite also get WebRTC through the proxy only while they point at the
// relay; the user's own statement of that preference is kept (SavedPrefs) and given back, as
// it was, by the pass that takes the browser off the relay. WebRTC is not a proxy setting: it
// is set for every closed profile of every Mozilla-family installation while protected, the
// browser ticked on the Browsers page or not (ConfigureMozillaWebRtc).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cl::browsercfg {

// The SavedPrefs name of the Mozilla-family records.
inline constexpr const char* kFirefoxPrefs = "Firefox";

void ConfigureMozilla();
void UnconfigureMozilla();
void ConfigureNetscape();
void UnconfigureNetscape();

// The Windows profile roots of each operation, one per pass, in order.
std::vector<std::string> configureMozillaRoots();
std::vector<std::string> unconfigureMozillaRoots();
std::vector<std::string> netscapeRoots();

// The prefs.js one pass over this root edits (host path), or "" when there is none: with a
// profiles.ini in the root, the one of the profile Firefox starts with; otherwise the last
// one the finder enumerates.
std::string preferenceFileOfPass(const std::string& windowsRoot);

// The host profile roots of the Mozilla-family installations present besides the native
// Firefox's (which the Windows roots reach).
std::vector<std::string> packagedMozillaRoots();

// The profiles the passes of a configure (or unconfigure) edit whose browser runs, by their
// own lock, with the process holding each (0 when it cannot be told).
struct HeldProfile {
    std::string profile;
    pid_t holder = 0;
};
std::vector<HeldProfile> heldMozillaProfiles(bool configure);

// The WebRTC statement for every profile of every Mozilla-family installation whose browser
// does not run on it (a profile without a prefs.js gets one holding the statement alone, which
// the give-back removes again while nothing else was written to it); the profiles left unset
// (running, or not written), as the leak line names them: the browser and the profile's name
// ("Firefox (Snap) \"default\"").
std::vector<std::string> ConfigureMozillaWebRtc();
// Gives the user's statement back to every profile with a record whose browser does not run
// on it; a running one keeps its record for a later give-back.
void UnconfigureMozillaWebRtc();

// The user.js files (host paths) of the profiles the WebRTC statement is set in (every profile
// of every Mozilla-family installation, and those ConfigureMozilla edits) that turn WebRTC
// through the proxy only off again at the browser's start.
std::vector<std::string> userJsUndoingWebRtc();

}  // namespace cl::browsercfg
