/*
 * Reads and writes the three browser selection settings through RegDwordValue, one setting per
 * index of kSelection, and returns the fixed command word for Tunewright's browser settings
 * dialog.
 */
#include "browsercfg/BrowsersPageModel.h"

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/TunewrightWords.h"

namespace cl::browsercfg {

namespace {
namespace settings = core::settings;
constexpr const char* kSelection[BrowsersPageModel::kBrowsers] = {
    settings::kMozilla, settings::kNetscape, settings::kOpera};
}  // namespace

bool BrowsersPageModel::selected(int browser) {
    // An absent value reads as the default 0, so only an exact 1 counts as selected.
    return core::RegDwordValue(kSelection[browser], 0).Get() == 1;
}

void BrowsersPageModel::select(int browser, bool on) {
    core::RegDwordValue(kSelection[browser], 0).Set(on ? 1 : 0);
}

const char* BrowsersPageModel::settingsWord() {
    return core::kWordConfigVisible;
}

}  // namespace cl::browsercfg
