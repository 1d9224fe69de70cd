/*
 * Starts Tunewright and applies or clears the desktop's Internet settings proxy. Each configure or
 * unconfigure call first writes the settings, then sends the change notice, then sets ProxyHttp1.1
 * to 1, and only then launches Tunewright with an invisible command word.
 */
#include "browsercfg/TunewrightStart.h"

#include "browsercfg/CommandWords.h"
#include "browsercfg/InternetSettings.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/shell/Shell.h"

namespace cl::browsercfg {

bool startTunewright(std::string_view commandWord) {
    // The AppPath string and the file name are joined as they are, with no separator inserted
    // between them.
    const std::string program =
        core::RegStringValue(core::settings::kAppPath).Get() + kTunewrightFile;
    return platform::shellOpen(program, commandWord);
}

bool CloaklineConfigureInternetExplorer(std::string_view /*connection*/, std::string_view proxy) {
    detail::applyInternetSettings(true, proxy);
    detail::notifyInternetSettings();
    detail::writeInternetSettingsNumber("ProxyHttp1.1", 1);
    // The result of startTunewright is not used, so this returns true whether or not the program
    // started.
    startTunewright(kWordConfigInvisible);
    return true;
}

bool CloaklineUnconfigureInternetExplorer() {
    detail::applyInternetSettings(false, {});
    detail::notifyInternetSettings();
    detail::writeInternetSettingsNumber("ProxyHttp1.1", 1);
    startTunewright(kWordUnconfigInvisible);
    return true;
}

}  // namespace cl::browsercfg
