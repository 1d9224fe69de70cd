// The user's home and the XDG base folders, read from the environment at each call. One rule
// for all of them: a variable counts only when it holds an absolute path (a relative one is
// ignored, as the XDG base directory rule says); HOME missing or relative gives the password
// database's home of the real uid, and "/" when even that is missing.
#pragma once

#include <optional>
#include <string>

namespace cl::platform {

std::string userHome();
std::string xdgConfigHome();  // $XDG_CONFIG_HOME, else home + "/.config"
std::string xdgDataHome();    // $XDG_DATA_HOME, else home + "/.local/share"
std::string xdgCacheHome();   // $XDG_CACHE_HOME, else home + "/.cache"
// $XDG_RUNTIME_DIR; none when unset or relative (the rule names no fallback: each user of it
// decides what its absence means).
std::optional<std::string> xdgRuntimeDir();

}  // namespace cl::platform
