#include "browsercfg/MozillaFamily.h"

#include <algorithm>
#include <filesystem>

#include "browsercfg/PreferenceFileFinder.h"
#include "browsercfg/PrefsEdit.h"
#include "browsercfg/ProfilesIni.h"
#include "browsercfg/SavedPrefs.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/paths/Paths.h"

namespace cl::browsercfg {

namespace {

constexpr const char* kPrefsFile = "prefs.js";
// A user.js is a few lines the user wrote; more than this is not read.
constexpr std::size_t kUserJsMaxBytes = 4u << 20;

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

// How many passes of the unconfigure reach the file (the Firefox root is searched twice).
int unconfigurePassesOver(const std::string& file, WebRtc webRtc) {
    int passes = 0;
    for (const auto& root : webRtc == WebRtc::Set ? unconfigureMozillaRoots() : netscapeRoots())
        passes += preferenceFileOfPass(root) == file;
    return passes;
}

// The configure and the unconfigure after it, on the text alone: the first unconfigure pass
// gives the user's WebRTC statement back, later ones only remove.
std::string cycleOf(std::string_view base, WebRtc webRtc, const std::optional<std::string>& record,
                    unsigned port, int passes) {
    std::string text(base);
    std::optional<std::string> user;
    if (webRtc == WebRtc::Set) {
        user = record ? statementOf(*record) : webRtcStatementOf(text);
        text = forceWebRtcProxyOnly(std::move(text));
    }
    text = configurePrefsText(std::move(text), port);
    for (int pass = 0; pass < passes; ++pass) {
        text = unconfigurePrefsText(std::move(text));
        if (pass == 0 && webRtc == WebRtc::Set) text = giveBackWebRtc(std::move(text), user);
    }
    return text;
}

void configure(const std::string& file, std::string text, WebRtc webRtc) {
    const unsigned port = core::RegDwordValue(core::settings::kLocalPort).Get();
    // Started from what the last cycle began with, the file is the same after every cycle.
    {
        const auto record =
            webRtc == WebRtc::Set ? savedprefs::load(kFirefoxPrefs, file) : std::nullopt;
        const int passes = unconfigurePassesOver(file, webRtc);
        text = std::string(cycleBase(text, [&](std::string_view base) {
            return cycleOf(base, webRtc, record, port, passes);
        }));
    }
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

std::vector<std::string> userJsUndoingWebRtc() {
    std::vector<std::string> out;
    for (const auto& root : configureMozillaRoots()) {
        const std::string prefs = preferenceFileOfPass(root);
        if (prefs.empty()) continue;
        const std::string userJs = prefs.substr(0, prefs.rfind('/') + 1) + "user.js";
        const auto text = platform::readFileHead(userJs, kUserJsMaxBytes);
        if (text && turnsWebRtcProxyOnlyOff(*text) &&
            std::find(out.begin(), out.end(), userJs) == out.end())
            out.push_back(userJs);
    }
    return out;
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
