/*
 * Forces a WebRTC IP-handling policy and, when asked, a fixed relay proxy into each
 * Chromium-family profile's Preferences file, and later puts the user's own values back. A small
 * JSON scanner finds one member and records byte offsets, so every edit is a splice that leaves
 * all other bytes as they were. Before a member is changed, a record is saved through savedprefs:
 * 'v' plus the old value text, 'm' for an existing webrtc object without the member, or 'o' for no
 * webrtc object. The give-back functions use that record to reverse the edit. Configure skips data
 * directories a running browser holds and names them; unconfigure walks the saved records and
 * forgets each one once its file is restored or gone.
 */
#include "browsercfg/ChromiumPrefs.h"

#include <algorithm>
#include <filesystem>

#include "browsercfg/SavedPrefs.h"
#include "platform/base/AtomicFile.h"
#include "platform/browsers/Installations.h"

namespace cl::browsercfg {

namespace {

namespace fs = std::filesystem;

// Keys are compared exactly as written between the quotes, with no escape decoding.
constexpr std::string_view kWebRtc = "webrtc";
constexpr std::string_view kPolicy = "ip_handling_policy";
constexpr std::string_view kProxy = "proxy";
// What the give-back needs: the user's value ("v" and its JSON text), no member in an
// existing "webrtc" object ("m"), or no "webrtc" object at all ("o").
constexpr char kHadValue = 'v';
// Only the WebRTC policy can record 'm'; the proxy member sits at top level, so its record is 'v'
// or 'o'.
constexpr char kHadObject = 'm';
constexpr char kHadNothing = 'o';

// ---- a small JSON scanner: just enough to find one member and keep every other byte ----

// One member of an object: the key's opening quote, and the value's extent.
struct Member {
    // Index of the key's opening quote, where withMemberRemoved starts its cut.
    std::size_t keyBegin = 0;
    std::string_view key;  // between the quotes, as written
    // valueEnd is one past the value's last byte, so valueEnd - valueBegin is the value's length.
    std::size_t valueBegin = 0, valueEnd = 0;
};

struct Object {
    // close points at the '}' itself, not past it.
    std::size_t open = 0, close = 0;  // the braces
    std::vector<Member> members;
};

// Bounds the nesting a scan follows, so a hostile file cannot exhaust the stack.
constexpr int kMaxDepth = 512;

// Only JSON's four whitespace characters; any other byte ends a skip.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
    while (i < s.size() && isSpace(s[i]))
        ++i;
    return i;
}

// s[i] is a quote; the index after the closing quote, or npos.
std::size_t skipString(std::string_view s, std::size_t i) {
    // A backslash skips the next byte, so an escaped quote does not close the string; an unescaped
    // byte below 0x20 makes the string invalid.
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
        else if (static_cast<unsigned char>(s[i]) < 0x20)
            return std::string_view::npos;
    }
    // Running off the end without a closing quote fails.
    return std::string_view::npos;
}

std::size_t skipValue(std::string_view s, std::size_t i, int depth);

// s[i] is '{' or '['; the index after its closing bracket, or npos.
std::size_t skipContainer(std::string_view s, std::size_t i, int depth) {
    // depth grows by one per nested container, so nesting past kMaxDepth fails instead of
    // recursing further.
    if (depth > kMaxDepth) return std::string_view::npos;
    const bool object = s[i] == '{';
    const char close = object ? '}' : ']';
    i = skipSpace(s, i + 1);
    // An empty container such as {} or [] ends right after its closing bracket.
    if (i < s.size() && s[i] == close) return i + 1;
    for (;;) {
        if (object) {
            // Object elements need a quoted key and a colon before the value; array elements go
            // straight to the value.
            if (i >= s.size() || s[i] != '"') return std::string_view::npos;
            i = skipString(s, i);
            if (i == std::string_view::npos) return i;
            i = skipSpace(s, i);
            if (i >= s.size() || s[i] != ':') return std::string_view::npos;
            i = skipSpace(s, i + 1);
        }
        i = skipValue(s, i, depth + 1);
        if (i == std::string_view::npos) return i;
        i = skipSpace(s, i);
        if (i >= s.size()) return std::string_view::npos;
        if (s[i] == close) return i + 1;
        // Anything but a comma or the closing bracket after a value fails; a trailing comma as in
        // [1,] also fails, since skipValue then finds an empty token.
        if (s[i] != ',') return std::string_view::npos;
        i = skipSpace(s, i + 1);
    }
}

std::size_t skipValue(std::string_view s, std::size_t i, int depth) {
    if (i >= s.size()) return std::string_view::npos;
    if (s[i] == '"') return skipString(s, i);
    if (s[i] == '{' || s[i] == '[') return skipContainer(s, i, depth);
    const std::size_t begin = i;
    // Numbers, true, false and null are taken as any run up to a blank, comma or closing bracket,
    // without checking their spelling.
    while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']')
        ++i;
    // An empty run, such as a comma or '}' where a value should be, fails.
    return i == begin ? std::string_view::npos : i;
}

// The object whose '{' is at `open`, with its direct members.
std::optional<Object> scanObject(std::string_view s, std::size_t open) {
    // Only direct members are recorded; nested values are stepped over by skipValue starting at
    // depth 1.
    if (open >= s.size() || s[open] != '{') return std::nullopt;
    Object o;
    o.open = open;
    std::size_t i = skipSpace(s, open + 1);
    if (i < s.size() && s[i] == '}') {
        o.close = i;
        return o;
    }
    for (;;) {
        if (i >= s.size() || s[i] != '"') return std::nullopt;
        Member m;
        m.keyBegin = i;
        const std::size_t keyEnd = skipString(s, i);
        if (keyEnd == std::string_view::npos) return std::nullopt;
        // keyEnd is past the closing quote, so the key is keyEnd - i - 2 bytes; "ab" at i = 0
        // gives keyEnd 4 and key ab.
        m.key = s.substr(i + 1, keyEnd - i - 2);
        i = skipSpace(s, keyEnd);
        if (i >= s.size() || s[i] != ':') return std::nullopt;
        m.valueBegin = skipSpace(s, i + 1);
        m.valueEnd = skipValue(s, m.valueBegin, 1);
        if (m.valueEnd == std::string_view::npos) return std::nullopt;
        o.members.push_back(m);
        i = skipSpace(s, m.valueEnd);
        // Input ending inside the object fails.
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '}') {
            o.close = i;
            return o;
        }
        if (s[i] != ',') return std::nullopt;
        i = skipSpace(s, i + 1);
    }
}

// The whole text as one object (nothing but blanks around it).
std::optional<Object> scanDocument(std::string_view s) {
    auto top = scanObject(s, skipSpace(s, 0));
    // Anything other than blanks after the top-level '}' rejects the whole document, so no edit is
    // made on text the scanner did not fully read.
    if (!top || skipSpace(s, top->close + 1) != s.size()) return std::nullopt;
    return top;
}

// The member the browser reads: with a key given twice, the last one counts.
const Member* findMember(const Object& o, std::string_view key) {
    // Searching from the back makes the last of duplicate keys win.
    const auto it = std::find_if(o.members.rbegin(), o.members.rend(),
                                 [&](const Member& m) { return m.key == key; });
    return it == o.members.rend() ? nullptr : &*it;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A new member first in the object, so taking it out again leaves the bytes as they were.
std::string withMemberAdded(std::string_view s, const Object& o, std::string_view member) {
    std::string out(s);
    // Inserted right after '{', with a comma only when other members follow: adding "x":2 to
    // {"a":1} gives {"x":2,"a":1}, and to {} gives {"x":2}.
    out.insert(o.open + 1, std::string(member) + (o.members.empty() ? "" : ","));
    return out;
}

// The member taken out with the comma that joins it to a neighbour.
std::string withMemberRemoved(std::string_view s, const Object& o, const Member& m) {
    // m must point into o.members; its position comes from the pointer difference.
    const std::size_t index = static_cast<std::size_t>(&m - o.members.data());
    std::size_t from = m.keyBegin, to = m.valueEnd;
    // A member with a successor is cut through the following comma, so removing "x" from
    // {"x":2,"a":1} gives {"a":1}, undoing withMemberAdded.
    if (index + 1 < o.members.size())
        to = skipSpace(s, m.valueEnd) + 1;  // up to and including the comma
    else if (index > 0)
        from = o.members[index - 1].valueEnd;
    std::string out(s);
    out.erase(from, to - from);
    return out;
}

// Chromium's own proxy setting: a fixed server for every scheme. Chromium never sends
// loopback through a proxy, so no bypass list is needed for it.
std::string proxyValue(std::string_view relay) {
    return R"({"mode":"fixed_servers","server":")" + std::string(relay) + "\"}";
}

std::string policyMember(std::string_view value) {
    return quoted(kPolicy) + ":" + std::string(value);
}

}  // namespace

std::vector<ChromiumFamilyDir> chromiumFamilyDirs() {
    std::vector<ChromiumFamilyDir> out;
    for (auto& in : platform::browsers::installations(platform::browsers::Family::Chromium))
        out.push_back({in.browser, in.root, in});
    return out;
}

// Each direct subdirectory holding a regular Preferences file counts as a profile; symlinked
// directories and files are skipped, an iteration error ends the listing, and sorting gives a
// stable order.
std::vector<std::string> chromiumPreferenceFiles(const std::string& dataDir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
        const std::string prefs = it->path().string() + "/Preferences";
        if (fs::is_regular_file(fs::symlink_status(prefs, e2))) out.push_back(prefs);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool chromiumDirInUse(const std::string& dataDir) {
    const auto in = platform::browsers::installationAt(dataDir);
    // A directory no known installation owns falls back to asking whether any process holds it.
    if (in.browser.empty()) return platform::browsers::chromiumDataDirHeld(dataDir);
    return platform::browsers::browserRunsOn(in, dataDir);
}

// No webrtc member adds a whole webrtc object first at top level (record 'o'); an existing policy
// has its value replaced (record 'v' plus the old text); a webrtc object without the policy gets
// it added (record 'm'). record may be null. Returns nullopt when the text does not scan.
std::optional<std::string> forceWebRtcPolicy(std::string_view json, std::string* record) {
    const auto top = scanDocument(json);
    if (!top) return std::nullopt;
    const std::string on = quoted(kWebRtcPolicyOn);
    const Member* webrtc = findMember(*top, kWebRtc);
    if (!webrtc) {
        if (record) *record = std::string(1, kHadNothing);
        return withMemberAdded(json, *top, quoted(kWebRtc) + ":{" + policyMember(on) + "}");
    }
    const auto inner = scanObject(json, webrtc->valueBegin);
    if (!inner) return std::nullopt;  // not an object: not a file of ours to judge
    if (const Member* policy = findMember(*inner, kPolicy)) {
        if (record)
            *record = kHadValue + std::string(json.substr(policy->valueBegin,
                                                          policy->valueEnd - policy->valueBegin));
        std::string out(json);
        out.replace(policy->valueBegin, policy->valueEnd - policy->valueBegin, on);
        return out;
    }
    if (record) *record = std::string(1, kHadObject);
    return withMemberAdded(json, *inner, policyMember(on));
}

// The text is scanned afresh, so the give-back works on the file as it now stands rather than as
// it was when forced.
std::optional<std::string> giveBackWebRtcPolicy(std::string_view json, std::string_view record) {
    const auto top = scanDocument(json);
    if (!top || record.empty()) return std::nullopt;
    const Member* webrtc = findMember(*top, kWebRtc);
    const std::optional<Object> inner =
        webrtc ? scanObject(json, webrtc->valueBegin) : std::nullopt;
    if (webrtc && !inner) return std::nullopt;
    const Member* policy = inner ? findMember(*inner, kPolicy) : nullptr;
    // 'v' puts the old value text back: replaced in place, added to an existing webrtc object, or
    // added inside a new webrtc object.
    if (record[0] == kHadValue) {
        const std::string_view value = record.substr(1);
        if (policy) {
            std::string out(json);
            out.replace(policy->valueBegin, policy->valueEnd - policy->valueBegin, value);
            return out;
        }
        if (inner) return withMemberAdded(json, *inner, policyMember(value));
        return withMemberAdded(json, *top, quoted(kWebRtc) + ":{" + policyMember(value) + "}");
    }
    // With 'm' or 'o' and no policy member left, the text comes back unchanged, which still counts
    // as given back.
    if (!policy) return std::string(json);
    // The "webrtc" object goes too when it was ours and holds nothing else.
    if (record[0] == kHadNothing && inner->members.size() == 1)
        return withMemberRemoved(json, *top, *webrtc);
    return withMemberRemoved(json, *inner, *policy);
}

// Returns the raw value text, quotes included for a string, or empty when the document, webrtc
// object or member is missing.
std::string webRtcPolicyOf(std::string_view json) {
    const auto top = scanDocument(json);
    const Member* webrtc = top ? findMember(*top, kWebRtc) : nullptr;
    const auto inner = webrtc ? scanObject(json, webrtc->valueBegin) : std::nullopt;
    const Member* policy = inner ? findMember(*inner, kPolicy) : nullptr;
    if (!policy) return {};
    return std::string(json.substr(policy->valueBegin, policy->valueEnd - policy->valueBegin));
}

// Works like forceWebRtcPolicy at top level with only 'v' and 'o' records; an existing proxy value
// is replaced whatever its type.
std::optional<std::string> forceProxyMember(std::string_view json, std::string_view relay,
                                            std::string* record) {
    const auto top = scanDocument(json);
    if (!top) return std::nullopt;
    const std::string on = proxyValue(relay);
    if (const Member* proxy = findMember(*top, kProxy)) {
        if (record)
            *record = kHadValue + std::string(json.substr(proxy->valueBegin,
                                                          proxy->valueEnd - proxy->valueBegin));
        std::string out(json);
        out.replace(proxy->valueBegin, proxy->valueEnd - proxy->valueBegin, on);
        return out;
    }
    if (record) *record = std::string(1, kHadNothing);
    return withMemberAdded(json, *top, quoted(kProxy) + ":" + on);
}

// 'v' restores or re-adds the old value; any other record removes the proxy member if one is
// there.
std::optional<std::string> giveBackProxyMember(std::string_view json, std::string_view record) {
    const auto top = scanDocument(json);
    if (!top || record.empty()) return std::nullopt;
    const Member* proxy = findMember(*top, kProxy);
    if (record[0] == kHadValue) {
        const std::string_view value = record.substr(1);
        if (!proxy) return withMemberAdded(json, *top, quoted(kProxy) + ":" + std::string(value));
        std::string out(json);
        out.replace(proxy->valueBegin, proxy->valueEnd - proxy->valueBegin, value);
        return out;
    }
    return proxy ? withMemberRemoved(json, *top, *proxy) : std::string(json);
}

std::string proxyMemberOf(std::string_view json) {
    const auto top = scanDocument(json);
    const Member* proxy = top ? findMember(*top, kProxy) : nullptr;
    if (!proxy) return {};
    return std::string(json.substr(proxy->valueBegin, proxy->valueEnd - proxy->valueBegin));
}

// Data directories without profiles are skipped; one in use is named in webRtcExposed, and also in
// proxyDirect when ownSettings asked for the proxy, and none of its files is touched.
ChromiumOutcome ConfigureChromiumFamily(const std::string& relay, bool ownSettings) {
    ChromiumOutcome outcome;
    for (const auto& dir : chromiumFamilyDirs()) {
        const auto files = chromiumPreferenceFiles(dir.path);
        if (files.empty()) continue;
        if (chromiumDirInUse(dir.path)) {
            outcome.webRtcExposed.push_back(dir.name);
            if (ownSettings) outcome.proxyDirect.push_back(dir.name);
            continue;
        }
        for (const auto& file : files) {
            const auto bytes = platform::readFile(file);
            if (!bytes) continue;
            // One write per file; each member's record is kept before it is changed (the first
            // record stays), and one that cannot be kept leaves its member as it is.
            std::vector<const char*> recorded;
            // text carries both edits so the file is written once.
            std::string text = *bytes;
            auto edit = [&](const char* kind, const auto& force) {
                std::string record;
                const auto edited = force(text, &record);
                if (!edited) return;
                // An existing record is kept, so a repeated configure never replaces the user's
                // value with the forced one; if saving a new record fails, that edit is dropped.
                if (!savedprefs::load(kind, file)) {
                    if (!savedprefs::save(kind, file, record)) return;
                    recorded.push_back(kind);
                }
                text = *edited;
            };
            edit(kChromiumPrefs,
                 [](std::string_view t, std::string* r) { return forceWebRtcPolicy(t, r); });
            if (ownSettings)
                edit(kChromiumProxyPrefs, [&](std::string_view t, std::string* r) {
                    return forceProxyMember(t, relay, r);
                });
            // Unchanged text, for example when both forced values were already present, needs no
            // write.
            if (text == *bytes) continue;
            // A failed write forgets only the records made in this pass, so no give-back is tried
            // for an edit that never reached the disk.
            if (!platform::writeFileAtomic(file, text))
                for (const char* kind : recorded)
                    savedprefs::forget(kind, file);
        }
    }
    return outcome;
}

// Driven by the saved records rather than by installations, so every recorded file gets its turn.
void UnconfigureChromiumFamily() {
    using GiveBack = std::optional<std::string> (*)(std::string_view, std::string_view);
    const std::pair<const char*, GiveBack> kinds[] = {{kChromiumPrefs, giveBackWebRtcPolicy},
                                                      {kChromiumProxyPrefs, giveBackProxyMember}};
    for (const auto& [kind, giveBack] : kinds) {
        for (const auto& file : savedprefs::files(kind)) {
            // file is dataDir/profile/Preferences, so two parents up is the data directory.
            const std::string dataDir = fs::path(file).parent_path().parent_path().string();
            // A directory in use keeps its record for a later pass.
            if (chromiumDirInUse(dataDir)) continue;
            const auto record = savedprefs::load(kind, file);
            const auto bytes = platform::readFile(file);
            if (!record || !bytes) {
                // A profile that is gone has nothing to give back to.
                std::error_code ec;
                // The record is forgotten only when the file no longer exists; an unreadable file
                // keeps its record for another try.
                if (!fs::exists(file, ec)) savedprefs::forget(kind, file);
                continue;
            }
            const auto given = giveBack(*bytes, *record);
            // The record is forgotten only after the restored text is written; a failed scan or
            // write keeps it.
            if (given && platform::writeFileAtomic(file, *given)) savedprefs::forget(kind, file);
        }
    }
}

}  // namespace cl::browsercfg
