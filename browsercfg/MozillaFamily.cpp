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
#include "platform/browsers/Installations.h"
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

// The saved record of the user's own WebRTC statement: "-" for none, "=" and the statement;
// kMadeRecord for a profile that had no prefs.js (ours was made for the statement).
constexpr const char* kMadeRecord = "0";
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

// The user's WebRTC statement back in the file, as the record says; a prefs.js made for ours
// goes again while nothing else has been written to it. True once the user's value is back.
bool giveBackTo(const std::string& file, std::string text, const std::string& record) {
    text = giveBackWebRtc(std::move(text), statementOf(record));
    if (record == kMadeRecord && text.find_first_not_of(" \t\r\n") == std::string::npos) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return !ec;
    }
    return writePreferenceText(file, text);
}

void unconfigure(const std::string& file, std::string text, WebRtc webRtc) {
    text = unconfigurePrefsText(std::move(text));
    const auto record =
        webRtc == WebRtc::Set ? savedprefs::load(kFirefoxPrefs, file) : std::nullopt;
    if (!record) {
        writePreferenceText(file, text);
        return;
    }
    // The record goes only once the file holds the user's value again.
    if (giveBackTo(file, std::move(text), *record)) savedprefs::forget(kFirefoxPrefs, file);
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

bool isDir(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Every profile of every Mozilla-family installation present, with its installation: the
// profiles the WebRTC statement is set for.
std::vector<std::pair<platform::browsers::Installation, IniProfile>> mozillaProfiles() {
    std::vector<std::pair<platform::browsers::Installation, IniProfile>> out;
    for (const auto& in : platform::browsers::installations(platform::browsers::Family::Mozilla))
        for (auto& profile : profilesIn(in.root))
            out.emplace_back(in, std::move(profile));
    return out;
}

// A profile's title for the leak line: the browser and the profile's name.
std::string profileTitle(const platform::browsers::Installation& in, const std::string& name) {
    return in.browser + " \"" + name + "\"";
}

// The installation whose profile root holds file; browser "" when none does.
platform::browsers::Installation installationOf(const std::string& file) {
    for (auto& in : platform::browsers::allInstallations())
        if (in.family == platform::browsers::Family::Mozilla && file.starts_with(in.root + "/"))
            return in;
    return {};
}

bool profileHeld(const std::string& profileDir) {
    const auto in = installationOf(profileDir + "/");
    if (in.browser.empty()) return platform::browsers::mozillaProfileHeld(profileDir);
    return platform::browsers::browserRunsOn(in, profileDir);
}

}  // namespace

std::vector<std::string> packagedMozillaRoots() {
    std::vector<std::string> out;
    for (const auto& in : platform::browsers::installations(platform::browsers::Family::Mozilla))
        if (in.root != platform::Paths::firefoxRoot()) out.push_back(in.root);
    return out;
}

std::vector<HeldProfile> heldMozillaProfiles(bool configure) {
    std::vector<HeldProfile> out;
    for (const auto& root : configure ? configureMozillaRoots() : unconfigureMozillaRoots()) {
        const std::string file = preferenceFileOfPass(root);
        if (file.empty()) continue;
        const std::string dir = std::filesystem::path(file).parent_path().string();
        if (std::any_of(out.begin(), out.end(), [&](const auto& h) { return h.profile == dir; }))
            continue;
        pid_t holder = 0;
        platform::browsers::mozillaProfileHeld(dir, &holder);
        if (profileHeld(dir)) out.push_back({dir, holder});
    }
    return out;
}

std::vector<std::string> ConfigureMozillaWebRtc() {
    std::vector<std::string> unset;
    for (const auto& [in, profile] : mozillaProfiles()) {
        const std::string file = profile.path + "/" + kPrefsFile;
        // A profile without a prefs.js (never started, or made by -CreateProfile) gets one
        // holding the statement alone; a folder that is not there is not made.
        const bool made = !isFile(file);
        if (made && !isDir(profile.path)) continue;
        if (platform::browsers::browserRunsOn(in, profile.path)) {
            unset.push_back(profileTitle(in, profile.name));
            continue;
        }
        auto text = made ? std::optional<std::string>(std::string()) : readPreferenceText(file);
        if (!text) continue;
        // The user's own value is kept before it is changed (the first record stays).
        bool recorded = false;
        if (!savedprefs::load(kFirefoxPrefs, file)) {
            const std::string record = made ? kMadeRecord : recordOf(webRtcStatementOf(*text));
            if (!savedprefs::save(kFirefoxPrefs, file, record)) {
                unset.push_back(profileTitle(in, profile.name));
                continue;
            }
            recorded = true;
        }
        const std::string on = made ? webRtcProxyOnlyFile() : forceWebRtcProxyOnly(*text);
        if (on == *text) continue;
        if (!writePreferenceText(file, on)) {
            if (recorded) savedprefs::forget(kFirefoxPrefs, file);
            unset.push_back(profileTitle(in, profile.name));
        }
    }
    return unset;
}

void UnconfigureMozillaWebRtc() {
    for (const auto& file : savedprefs::files(kFirefoxPrefs)) {
        const std::string dir = std::filesystem::path(file).parent_path().string();
        if (profileHeld(dir)) continue;  // its record waits for a later give-back
        const auto record = savedprefs::load(kFirefoxPrefs, file);
        auto text = isFile(file) ? readPreferenceText(file) : std::nullopt;
        if (!record || !text) {
            // A profile that is gone has nothing to give back to.
            std::error_code ec;
            if (!std::filesystem::exists(file, ec)) savedprefs::forget(kFirefoxPrefs, file);
            continue;
        }
        if (giveBackTo(file, std::move(*text), *record)) savedprefs::forget(kFirefoxPrefs, file);
    }
}

std::vector<std::string> configureMozillaRoots() {
    std::vector<std::string> roots = {
        userRoot("\\Application Data\\Mozilla\\Firefox\\Profiles\\"),
        userRoot("\\Application Data\\Mozilla\\Profiles\\Default User\\")};
    const auto more = packagedMozillaRoots();
    roots.insert(roots.end(), more.begin(), more.end());
    return roots;
}

std::vector<std::string> unconfigureMozillaRoots() {
    // The Firefox root twice: the second pass removes a second occurrence of each statement.
    std::vector<std::string> roots = {
        userRoot("\\Application Data\\Mozilla\\Firefox\\Profiles\\"),
        userRoot("\\Application Data\\Mozilla\\Firefox\\Profiles\\"),
        userRoot("\\Application Data\\Mozilla\\Profiles\\Default User"),
        userRoot("\\Application Data\\Mozilla\\Profiles\\default\\")};
    const auto more = packagedMozillaRoots();
    roots.insert(roots.end(), more.begin(), more.end());
    return roots;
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
    // Every profile the statement is set in: those of each installation and the one each
    // configure pass edits (a root without a profiles.ini included).
    std::vector<std::string> dirs;
    for (const auto& [in, profile] : mozillaProfiles())
        dirs.push_back(profile.path);
    for (const auto& root : configureMozillaRoots()) {
        const std::string prefs = preferenceFileOfPass(root);
        if (!prefs.empty()) dirs.push_back(prefs.substr(0, prefs.rfind('/')));
    }
    std::vector<std::string> out;
    for (const auto& dir : dirs) {
        const std::string userJs = dir + "/user.js";
        if (std::find(out.begin(), out.end(), userJs) != out.end()) continue;
        const auto text = platform::readFileHead(userJs, kUserJsMaxBytes);
        if (text && turnsWebRtcProxyOnlyOff(*text)) out.push_back(userJs);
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
