/*
 * Finds the browsers that have a profile and writes the first values of a prefix. The browser
 * ticks go first, then each entry of kFirstValues that the settings do not hold yet.
 */
#include "core/FirstValues.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "platform/browsers/Installations.h"
#include "platform/paths/Paths.h"

namespace cl::core {

namespace {

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool isDir(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

bool hasMozillaProfile() {
    // One installation with a regular profiles.ini file is enough, so kMozilla is added at most
    // once.
    for (const auto& in : platform::browsers::installations(platform::browsers::Family::Mozilla)) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(in.root + "/profiles.ini", ec)) return true;
    }
    return false;
}

}  // namespace

std::vector<settings::Number> browsersWithProfiles() {
    std::vector<settings::Number> out;
    if (hasMozillaProfile()) out.push_back(settings::kMozilla);
    // Each mount is checked on its own. A mount whose Windows path ends in "\Opera\Opera\profile"
    // and whose host folder exists adds kOpera once for that mount.
    for (const auto& m : platform::Paths::mounts()) {
        const bool netscape = m.windowsPath.ends_with("\\Netscape");
        const bool opera = m.windowsPath.ends_with("\\Opera\\Opera\\profile");
        if ((netscape || opera) && isDir(m.hostPath))
            out.push_back(netscape ? settings::kNetscape : settings::kOpera);
    }
    return out;
}

void writeFirstValues() {
    // The Browsers page starts with a tick for each browser the user has a profile of: an
    // unticked Firefox would keep its own proxy settings while everything else is protected.
    for (const settings::Number browser : browsersWithProfiles()) {
        // readFlag() is false when the constructor's read found no stored value, so only an absent
        // tick is written and a tick the user cleared stays.
        RegDwordValue value(browser.path);
        if (!value.readFlag()) value.Set(1);
    }
    for (const FirstValue& v : kFirstValues) {
        // A non-null text marks a text setting, so the entry is written as a string. Otherwise its
        // number is written as a DWORD.
        if (v.text) {
            RegStringValue value(v.path);
            if (!value.readFlag()) value.Set(v.text);
        } else {
            RegDwordValue value(v.path);
            if (!value.readFlag()) value.Set(v.number);
        }
    }
}

}  // namespace cl::core
