// Tunewright's command words: Cloakline starts it with one of these as its only parameter.
#pragma once

namespace cl::core {

inline constexpr const char* kWordConfigVisible = "1config_visible";
inline constexpr const char* kWordConfigInvisible = "2config_invisible";
inline constexpr const char* kWordUnconfigInvisible = "3unconfig_invisible";
inline constexpr const char* kWordBruteforceUnconfig = "4bruteforce_unconfig";
// Around Cloakline's own requests: Internet Explorer off the relay before, back after.
inline constexpr const char* kWordIeConfig = "5IE_config";
inline constexpr const char* kWordIeUnconfig = "6IE_unconfig";

}  // namespace cl::core
