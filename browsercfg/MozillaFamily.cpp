#include "browsercfg/MozillaFamily.h"

#include <filesystem>

#include "browsercfg/PreferenceFileFinder.h"
#include "browsercfg/PrefsEdit.h"
#include "browsercfg/ProfilesIni.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/paths/Paths.h"

namespace cl::browsercfg {

namespace {

constexpr const char* kPrefsFile = "prefs.js";

std::string userRoot(const char* tail) {
    return platform::Paths::profileDir() + tail;
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

enum class Edit { Configure, Unconfigure };

void runPass(const std::string& windowsRoot, Edit edit) {
    const std::string file = preferenceFileOfPass(windowsRoot);
    if (file.empty() || !isFile(file)) return;
    auto text = readPreferenceText(file);
    if (!text) return;
    if (edit == Edit::Configure) {
        const unsigned port = core::RegDwordValue(core::settings::kLocalPort).Get();
        writePreferenceText(file, configurePrefsText(std::move(*text), port));
    } else {
        writePreferenceText(file, unconfigurePrefsText(std::move(*text)));
    }
}

void runPasses(const std::vector<std::string>& roots, Edit edit) {
    for (const auto& root : roots)
        runPass(root, edit);
}

}  // namespace

std::vector<std::string> configureMozillaRoots() {
    return {userRoot("\\Application Data\\Mozilla\\Firefox\\Profiles\\"),
            userRoot("\\Application Data\\Mozilla\\Profiles\\Default User\\")};
}

std::vector<std::string> unconfigureMozillaRoots() {
    // The Firefox root twice: the second pass removes a second occurrence of each statement.
    return {userRoot("\\Application Data\\Mozilla\\Firefox\\Profiles\\"),
            userRoot("\\Application Data\\Mozilla\\Firefox\\Profiles\\"),
            userRoot("\\Application Data\\Mozilla\\Profiles\\Default User"),
            userRoot("\\Application Data\\Mozilla\\Profiles\\default\\")};
}

std::vector<std::string> netscapeRoots() {
    return {userRoot("\\Application Data\\Netscape\\")};
}

std::string preferenceFileOfPass(const std::string& windowsRoot) {
    PreferenceFileFinder finder;
    finder.setRoot(windowsRoot, true);
    if (finder.root().empty()) return {};
    // The profile in use: editing another profile would leave the browser unprotected.
    if (auto profile = defaultProfileIn(finder.root())) return *profile + "/" + kPrefsFile;
    finder.find(kPrefsFile);
    return finder.results().empty() ? std::string() : finder.results().back();
}

void ConfigureMozilla() {
    runPasses(configureMozillaRoots(), Edit::Configure);
}
void UnconfigureMozilla() {
    runPasses(unconfigureMozillaRoots(), Edit::Unconfigure);
}
void ConfigureNetscape() {
    runPasses(netscapeRoots(), Edit::Configure);
}
void UnconfigureNetscape() {
    runPasses(netscapeRoots(), Edit::Unconfigure);
}

}  // namespace cl::browsercfg
