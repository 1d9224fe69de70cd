#include "browsercfg/MozillaFamily.h"

#include <filesystem>

#include "browsercfg/PreferenceFileFinder.h"
#include "browsercfg/PrefsEdit.h"
#include "browsercfg/ProfilesIni.h"
#include "browsercfg/SavedPrefs.h"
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
// Whether a pass also sets WebRTC (browsers that have it: Firefox and the Mozilla suite).
enum class WebRtc { Set, Untouched };

// The saved record of the user's own WebRTC statement: "-" for none, "=" and the statement.
std::string recordOf(const std::optional<std::string>& statement) {
    return statement ? "=" + *statement : "-";
}
std::optional<std::string> statementOf(const std::string& record) {
    if (record.empty() || record[0] != '=') return std::nullopt;
    return record.substr(1);
}

void configure(const std::string& file, std::string text, WebRtc webRtc) {
    bool recorded = false;
    if (webRtc == WebRtc::Set) {
        // The user's own value is kept before it is changed; one that cannot be kept is not
        // changed, so it can always be given back.
        bool kept = savedprefs::load(kFirefoxPrefs, file).has_value();
        if (!kept)
            kept = recorded =
                savedprefs::save(kFirefoxPrefs, file, recordOf(webRtcStatementOf(text)));
        if (kept) text = forceWebRtcProxyOnly(std::move(text));
    }
    // The proxy statements after it, so the file's last statement stays the same one.
    const unsigned port = core::RegDwordValue(core::settings::kLocalPort).Get();
    text = configurePrefsText(std::move(text), port);
    // A file that is not written (read-only, say) keeps the user's value: nothing to give back.
    if (!writePreferenceText(file, text) && recorded) savedprefs::forget(kFirefoxPrefs, file);
}

void unconfigure(const std::string& file, std::string text, WebRtc webRtc) {
    text = unconfigurePrefsText(std::move(text));
    const auto record =
        webRtc == WebRtc::Set ? savedprefs::load(kFirefoxPrefs, file) : std::nullopt;
    if (record) text = giveBackWebRtc(std::move(text), statementOf(*record));
    // The record goes only once the file holds the user's value again.
    if (writePreferenceText(file, text) && record) savedprefs::forget(kFirefoxPrefs, file);
}

void runPass(const std::string& windowsRoot, Edit edit, WebRtc webRtc) {
    const std::string file = preferenceFileOfPass(windowsRoot);
    if (file.empty() || !isFile(file)) return;
    auto text = readPreferenceText(file);
    if (!text) return;
    if (edit == Edit::Configure)
        configure(file, std::move(*text), webRtc);
    else
        unconfigure(file, std::move(*text), webRtc);
}

void runPasses(const std::vector<std::string>& roots, Edit edit, WebRtc webRtc) {
    for (const auto& root : roots)
        runPass(root, edit, webRtc);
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
    runPasses(configureMozillaRoots(), Edit::Configure, WebRtc::Set);
}
void UnconfigureMozilla() {
    runPasses(unconfigureMozillaRoots(), Edit::Unconfigure, WebRtc::Set);
}
void ConfigureNetscape() {
    runPasses(netscapeRoots(), Edit::Configure, WebRtc::Untouched);
}
void UnconfigureNetscape() {
    runPasses(netscapeRoots(), Edit::Unconfigure, WebRtc::Untouched);
}

}  // namespace cl::browsercfg
