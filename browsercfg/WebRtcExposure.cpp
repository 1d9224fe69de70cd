#include "browsercfg/WebRtcExposure.h"

#include "browsercfg/SavedPrefs.h"
#include "platform/base/Text.h"
#include "platform/registry/Registry.h"

namespace cl::browsercfg {

namespace {

using platform::Hive;
using platform::Registry;

constexpr const char* kExposed = "WebRtcExposed";  // the names, one a line

}  // namespace

void setWebRtcExposed(const std::vector<std::string>& browsers) {
    if (browsers.empty()) {
        if (Registry::queryValue(Hive::CurrentUser, savedprefs::kKey, kExposed))
            Registry::deleteValue(Hive::CurrentUser, savedprefs::kKey, kExposed);
        return;
    }
    std::string text;
    for (const auto& b : browsers)
        text += b + "\n";
    Registry::setValue(Hive::CurrentUser, savedprefs::kKey, kExposed, platform::kRegSz,
                       text + '\0');
}

std::vector<std::string> webRtcExposed() {
    std::vector<std::string> out;
    const auto v = Registry::queryValue(Hive::CurrentUser, savedprefs::kKey, kExposed);
    if (!v) return out;
    for (const auto& line : platform::split(platform::textOf(v->data), '\n'))
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace cl::browsercfg
