// The Mozilla family (Firefox, the Mozilla suite, Netscape): their prefs.js edited to point
// the browser at the local relay and to take it off again. Each profile root is one pass:
// find the file, edit it once, write it back. Files are edited only when they exist, and a
// file that cannot be read or written is skipped. The browser must be closed first.
//
// Firefox and the Mozilla suite also get WebRTC through the proxy only while they point at the
// relay; the user's own statement of that preference is kept (SavedPrefs) and given back, as
// it was, by the pass that takes the browser off the relay.
#pragma once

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

// The user.js files (host paths) beside the prefs.js files ConfigureMozilla edits that turn
// WebRTC through the proxy only off again at the browser's start.
std::vector<std::string> userJsUndoingWebRtc();

}  // namespace cl::browsercfg
