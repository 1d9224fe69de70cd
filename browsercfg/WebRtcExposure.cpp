/*
 * Keeps two lists of browser names as newline-joined REG_SZ values under the saved-preferences key
 * of the current user, one value per list. Writing an empty list deletes the value, and reading a
 * missing value yields an empty list, so a cleared list and one never written read the same.
 */
#include "browsercfg/WebRtcExposure.h"

#include "browsercfg/SavedPrefs.h"
#include "platform/base/Text.h"
#include "platform/registry/Registry.h"

namespace cl::browsercfg {

namespace {

using platform::Hive;
using platform::Registry;

// The names, one a line.
constexpr const char* kExposed = "WebRtcExposed";
constexpr const char* kProxyDirect = "ProxyDirect";

void setList(const char* value, const std::vector<std::string>& browsers) {
    if (browsers.empty()) {
        // The value is deleted only when the query finds it, so clearing a list that is already
        // absent does nothing.
        if (Registry::queryValue(Hive::CurrentUser, savedprefs::kKey, value))
            Registry::deleteValue(Hive::CurrentUser, savedprefs::kKey, value);
        return;
    }
    std::string text;
    // Each name gets its own newline, so {"a","b"} is stored as "a\nb\n" followed by the NUL that
    // ends the registry string.
    for (const auto& b : browsers)
        text += b + "\n";
    Registry::setValue(Hive::CurrentUser, savedprefs::kKey, value, platform::kRegSz, text + '\0');
}

std::vector<std::string> list(const char* value) {
    std::vector<std::string> out;
    const auto v = Registry::queryValue(Hive::CurrentUser, savedprefs::kKey, value);
    if (!v) return out;
    // Empty pieces are dropped, which removes the empty tail left after the last newline.
    for (const auto& line : platform::split(platform::textOf(v->data), '\n'))
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

void setWebRtcExposed(const std::vector<std::string>& browsers) {
    setList(kExposed, browsers);
}

std::vector<std::string> webRtcExposed() {
    return list(kExposed);
}

void setProxyDirect(const std::vector<std::string>& browsers) {
    setList(kProxyDirect, browsers);
}

std::vector<std::string> proxyDirect() {
    return list(kProxyDirect);
}

}  // namespace cl::browsercfg
