// Cloakline's own pair of the Internet settings: after its step it starts Tunewright so the
// other browsers follow Internet Explorer.
#include "browsercfg/CommandWords.h"
#include "browsercfg/InternetSettings.h"
#include "core/Tunewright.h"

namespace cl::browsercfg {

bool CloaklineConfigureInternetExplorer(std::string_view /*connection*/, std::string_view proxy) {
    detail::applyInternetSettings(true, proxy);
    detail::notifyInternetSettings();
    detail::writeInternetSettingsNumber("ProxyHttp1.1", 1);
    core::startTunewright(kWordConfigInvisible);
    return true;
}

bool CloaklineUnconfigureInternetExplorer() {
    detail::applyInternetSettings(false, {});
    detail::notifyInternetSettings();
    detail::writeInternetSettingsNumber("ProxyHttp1.1", 1);
    core::startTunewright(kWordUnconfigInvisible);
    return true;
}

}  // namespace cl::browsercfg
