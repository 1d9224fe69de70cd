// Which profile a Firefox starts with, from the profiles.ini of its profile root: the Default
// of its Install section (current Firefox), else the profile marked Default=1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::browsercfg {

// The profile folder named by the profiles.ini text, relative paths taken against iniFolder
// (host paths); nullopt when the text names no default profile.
std::optional<std::string> defaultProfileFromIni(std::string_view iniText,
                                                 const std::string& iniFolder);

// The same for the profiles.ini in hostRoot; nullopt when there is none or it names none.
std::optional<std::string> defaultProfileIn(const std::string& hostRoot);

// Every profile the profiles.ini text lists, in its order: the name and the folder (host path,
// relative paths taken against iniFolder). Sections without a Path are left out.
struct IniProfile {
    std::string name;
    std::string path;
};
std::vector<IniProfile> profilesFromIni(std::string_view iniText, const std::string& iniFolder);
// The same for the profiles.ini in hostRoot; empty when there is none.
std::vector<IniProfile> profilesIn(const std::string& hostRoot);

}  // namespace cl::browsercfg
