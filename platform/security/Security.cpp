/*
 * Converts Sids and key security between structs and the line-based text stored with each key, and
 * evaluates access lists against the identities of the current process. The setters read the key's
 * current security through Registry and require that the caller is its owner or holds the
 * write-DAC right, then write the new security back encoded. takeOwnership writes without that
 * check. deleteKeyTree hands Registry::deleteTree a callback that decodes a blob and requires the
 * delete right. Any malformed blob decodes to no owner and an empty list, which refuses every
 * nonzero request.
 */
#include "platform/security/Security.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>

#include "platform/base/Text.h"

namespace cl::platform {
namespace {

constexpr std::uint64_t kUnixAuthority = 22;  // uids and gids of the host
constexpr std::uint32_t kUnixUser = 1;
constexpr std::uint32_t kUnixGroup = 2;
// This caps the dash-separated parts in parse at 3 + 15 = 18.
constexpr std::size_t kMaxSubAuthorities = 15;

template <typename T>
bool parseNumber(std::string_view s, T& out, int base = 10) {
    // from_chars must consume the whole string, so "12x", a sign or a blank fails.
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && p == s.data() + s.size();
}

// Generic rights in an entry stand for the key rights they mean.
std::uint32_t mapGeneric(std::uint32_t mask) {
    // The four generic bits are dropped and replaced by the key rights they stand for: 0x80000001
    // gives 0x1 | 0x00020019 = 0x00020019. Execute maps like read.
    std::uint32_t out = mask & 0x0FFFFFFF;
    if (mask & 0x80000000) out |= 0x00020019;  // read
    if (mask & 0x40000000) out |= 0x00020006;  // write
    if (mask & 0x20000000) out |= 0x00020019;  // execute
    if (mask & kGenericAll) out |= kKeyAllAccess;
    return out;
}

bool holds(const std::vector<Sid>& who, const Sid& sid) {
    return std::find(who.begin(), who.end(), sid) != who.end();
}

bool mayChangeList(const KeySecurity& current, const std::vector<Sid>& who) {
    // The owner may change the list without holding the write-DAC right.
    if (current.owner && holds(who, *current.owner)) return true;
    return Security::accessGranted(current, who, kWriteDac);
}

}  // namespace

std::string Sid::text() const {
    // Authorities below 2^32 print in decimal, larger ones as 0x and 12 hex digits: 2^32 gives
    // "0x000100000000".
    std::string out = "S-1-";
    if (authority < (std::uint64_t{1} << 32))
        out += std::to_string(authority);
    else
        out += format("0x%012" PRIX64, authority);
    for (std::uint32_t s : subAuthorities)
        out += "-" + std::to_string(s);
    return out;
}

std::optional<Sid> Sid::parse(std::string_view text) {
    const std::vector<std::string> parts = split(text, '-');
    // "S-1-5" (3 parts) is accepted with no sub-authorities; the leading S is matched without
    // regard to case.
    if (parts.size() < 3 || parts.size() > 3 + kMaxSubAuthorities || !iequals(parts[0], "S") ||
        parts[1] != "1")
        return std::nullopt;
    Sid sid;
    const std::string& a = parts[2];
    // A bare "0x" is not taken as hex; it then fails as a decimal number.
    const bool hex = a.size() > 2 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X');
    // The authority must fit in 48 bits.
    if (!parseNumber(hex ? std::string_view(a).substr(2) : std::string_view(a), sid.authority,
                     hex ? 16 : 10) ||
        sid.authority >= (std::uint64_t{1} << 48))
        return std::nullopt;
    for (std::size_t i = 3; i < parts.size(); ++i) {
        std::uint32_t v = 0;
        // Each sub-authority is decimal and must fit in 32 bits: 4294967296 is out of range and
        // rejects the whole text.
        if (!parseNumber(std::string_view(parts[i]), v)) return std::nullopt;
        sid.subAuthorities.push_back(v);
    }
    return sid;
}

Sid Sid::currentUser() {
    return {kUnixAuthority, {kUnixUser, static_cast<std::uint32_t>(::getuid())}};
}
Sid Sid::localSystem() {
    return {5, {18}};
}
Sid Sid::everyone() {
    return {1, {0}};
}

std::string KeySecurity::encode() const {
    std::string out;
    // An absent owner writes no line, and an empty list writes a lone "dacl" line, so no list and
    // an empty list stay distinct.
    if (owner) out += "owner " + owner->text() + "\n";
    if (dacl) {
        out += "dacl\n";
        for (const Ace& e : *dacl)
            out += format("%s %u 0x%08x ", e.allow ? "allow" : "deny", unsigned(e.flags), e.mask) +
                   e.sid.text() + "\n";
    }
    return out;
}

KeySecurity KeySecurity::decode(std::string_view blob) {
    KeySecurity out;
    const KeySecurity damaged{std::nullopt, std::vector<Ace>{}};
    for (const std::string& line : split(blob, '\n')) {
        if (line.empty()) continue;
        const std::vector<std::string> f = split(line, ' ');
        // A second owner or dacl line, an entry before the dacl line, or an unknown word each fall
        // to the last branch and give damaged. An owner line after the list is accepted.
        if (f[0] == "owner" && f.size() == 2 && !out.owner) {
            out.owner = Sid::parse(f[1]);
            if (!out.owner) return damaged;
        } else if (f[0] == "dacl" && f.size() == 1 && !out.dacl) {
            out.dacl.emplace();
        } else if ((f[0] == "allow" || f[0] == "deny") && f.size() == 4 && out.dacl) {
            Ace e;
            e.allow = f[0] == "allow";
            unsigned flags = 0;
            const auto sid = Sid::parse(f[3]);
            // Flags must fit in a byte, and the mask must be lowercase 0x plus at least one hex
            // digit.
            if (!parseNumber(std::string_view(f[1]), flags) || flags > 0xFF || f[2].size() < 3 ||
                f[2].compare(0, 2, "0x") != 0 ||
                !parseNumber(std::string_view(f[2]).substr(2), e.mask, 16) || !sid)
                return damaged;
            e.flags = static_cast<std::uint8_t>(flags);
            e.sid = *sid;
            out.dacl->push_back(std::move(e));
        } else {
            return damaged;
        }
    }
    return out;
}

std::vector<Sid> Security::currentIdentities() {
    std::vector<Sid> who{Sid::currentUser()};
    // The primary group comes first and the supplementary groups follow; duplicates are dropped
    // below.
    std::vector<gid_t> groups{::getgid()};
    // The first call asks only for the count. The second call may return fewer entries, so only
    // got of them are used; if it returns 0 or less, only the primary group is used.
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(n));
        const int got = ::getgroups(n, more.data());
        if (got > 0) groups.insert(groups.end(), more.begin(), more.begin() + got);
    }
    for (gid_t g : groups) {
        Sid s{kUnixAuthority, {kUnixGroup, static_cast<std::uint32_t>(g)}};
        if (!holds(who, s)) who.push_back(std::move(s));
    }
    who.push_back(Sid::everyone());
    return who;
}

bool Security::accessGranted(const KeySecurity& security, const std::vector<Sid>& who,
                             std::uint32_t desired) {
    if (!security.dacl) return true;
    // desired == 0 leaves nothing to grant and returns true.
    std::uint32_t remaining = mapGeneric(desired);
    // The owner may always read and change the list.
    if (security.owner && holds(who, *security.owner)) remaining &= ~(kReadControl | kWriteDac);
    for (const Ace& e : *security.dacl) {
        // Entries are taken in order, and rights that an earlier allow already granted are not
        // refused by a later deny. For example, with a request for 0x1, "allow 0x1 Everyone" and
        // then "deny 0x1 Everyone" grant it.
        if (remaining == 0) break;
        // Inherit-only entries and entries for identities the caller does not hold are skipped.
        if ((e.flags & kInheritOnly) || !holds(who, e.sid)) continue;
        const std::uint32_t mask = mapGeneric(e.mask);
        if (!e.allow && (mask & remaining)) return false;
        if (e.allow) remaining &= ~mask;
    }
    return remaining == 0;
}

std::optional<KeySecurity> Security::keySecurity(Hive hive, std::string_view keyPath) {
    const auto blob = Registry::keySecurity(hive, keyPath);
    // A missing key gives nullopt; a blob that exists always decodes, at worst to the damaged
    // value.
    if (!blob) return std::nullopt;
    return KeySecurity::decode(*blob);
}

bool Security::setKeySecurity(Hive hive, std::string_view keyPath, const KeySecurity& security) {
    const auto current = keySecurity(hive, keyPath);
    // Rights are checked against the key's current security, not the new one.
    if (!current || !mayChangeList(*current, currentIdentities())) return false;
    return Registry::setKeySecurity(hive, keyPath, security.encode());
}

bool Security::setAccessList(Hive hive, std::string_view keyPath,
                             const std::optional<std::vector<Ace>>& dacl) {
    auto current = keySecurity(hive, keyPath);
    if (!current) return false;
    KeySecurity next = *current;
    // The owner from the current security is kept.
    next.dacl = dacl;
    return setKeySecurity(hive, keyPath, next);
}

bool Security::setAccessListTree(Hive hive, std::string_view keyPath,
                                 const std::optional<std::vector<Ace>>& dacl) {
    // The key itself comes first. Failures do not stop the walk, because ok sits after the
    // recursive call in the && chain.
    bool ok = setAccessList(hive, keyPath, dacl);
    std::string base(keyPath);
    // Trailing backslashes are stripped so subkey paths get a single separator.
    while (!base.empty() && base.back() == '\\')
        base.pop_back();
    for (const std::string& sub : Registry::enumKeys(hive, base))
        ok = setAccessListTree(hive, base + "\\" + sub, dacl) && ok;
    return ok;
}

bool Security::takeOwnership(Hive hive, std::string_view keyPath) {
    auto current = keySecurity(hive, keyPath);
    if (!current) return false;
    // No rights check here: the owner of any existing key becomes the current user, and its list
    // is kept.
    current->owner = Sid::currentUser();
    return Registry::setKeySecurity(hive, keyPath, current->encode());
}

bool Security::deleteKeyTree(Hive hive, std::string_view keyPath) {
    const std::vector<Sid> who = currentIdentities();
    return Registry::deleteTree(hive, keyPath, [&who](std::string_view, std::string_view blob) {
        // The first callback argument is unused; a blob that fails to decode grants nothing, so
        // deletion is refused there.
        return accessGranted(KeySecurity::decode(blob), who, kAccessDelete);
    });
}

}  // namespace cl::platform
