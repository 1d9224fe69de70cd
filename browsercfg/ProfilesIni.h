// Which profile a Firefox starts with, from the profiles.ini of its profile root: the Default
// of its Install section (current Firefox), else the profile marked Default=1.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cl::browsercfg {

// The profile folder named by the profiles.ini text, relative paths taken against iniFolder
// (host paths); nullopt when the text names no default profile.
std::optional<std::string> defaultProfileFromIni(std::string_view iniText,
                                                 const std::string& iniFolder);

// The same for the profiles.ini in hostRoot; nullopt when there is none or it names none.
std::optional<std::string> defaultProfileIn(const std::string& hostRoot);

}  // namespace cl::browsercfg
