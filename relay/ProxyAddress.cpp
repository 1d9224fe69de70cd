/*
 * Parses and formats proxy address text. parseProxyAddress trims blanks, takes an optional scheme,
 * strips one trailing '/', splits off the user part at the last '@', reads the host either in
 * brackets or up to the last ':', then reads the port digits; every rejection returns a reason
 * through failure(). formatProxyAddress writes the parts back in that order, escaping user and
 * password with appendEncoded so that percentDecoded restores them, and brackets any host holding
 * ':'. kSchemes serves both directions: words to schemes when parsing, schemes to names in
 * schemeName.
 */
#include "relay/ProxyAddress.h"

#include <array>
#include <cctype>

namespace cl::relay {
namespace {

struct SchemeWord {
    ProxyScheme scheme;
    std::string_view name;
};
constexpr std::array<SchemeWord, 4> kSchemes{{{ProxyScheme::Http, "http"},
                                              {ProxyScheme::Https, "https"},
                                              {ProxyScheme::Socks5, "socks5"},
                                              {ProxyScheme::Socks4a, "socks4a"}}};

// Lowers only a's bytes, so b must already be lowercase, as every kSchemes name is; "HTTPS"
// matches "https".
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns nullopt on a '%' without two hex digits after it: "a%2" and "%zz" fail, "%41" gives the
// byte 0x41.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // i + 2 is the index of the second escape digit, which must lie inside text.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Escapes ':', '@', '%', '/' and every byte outside 0x21..0x7e as uppercase "%XX", so parsing
// reads them back as bytes: "a b" becomes "a%20b".
void appendEncoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == ':' || c == '@' || c == '%' || c == '/') {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        } else {
            out += c;
        }
    }
}

bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool ipv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

ProxyAddressParse failure(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

}  // namespace

// Falls back to "http" for a value no kSchemes entry has.
std::string_view schemeName(ProxyScheme scheme) {
    for (const auto& s : kSchemes)
        if (s.scheme == scheme) return s.name;
    return "http";
}

ProxyAddressParse parseProxyAddress(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty()) return failure("empty address");

    ProxyAddress a;
    // Only text before "://" counts as a scheme; without it the default Http stays. The loop has
    // no break, but the names differ, so at most one matches.
    if (const auto sep = text.find("://"); sep != std::string_view::npos) {
        const std::string_view word = text.substr(0, sep);
        bool known = false;
        for (const auto& s : kSchemes)
            if (sameNoCase(word, s.name)) {
                a.scheme = s.scheme;
                known = true;
            }
        if (!known)
            return failure("unknown scheme \"" + std::string(word) +
                           "\" (http, https, socks5 or socks4a)");
        text.remove_prefix(sep + 3);
    }
    // Only one trailing '/' goes: "host:80/" reads port 80, "host:80//" fails as a bad port.
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);

    // rfind: the last '@' ends the user part, so "u:p@ss@h:1" gives password "p@ss".
    if (const auto at = text.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = text.substr(0, at);
        const auto colon = info.find(':');
        const auto user = percentDecoded(info.substr(0, colon));
        // No ':' means an empty password; an empty user fails even when a password follows.
        const auto password = colon == std::string_view::npos
                                  ? std::optional<std::string>("")
                                  : percentDecoded(info.substr(colon + 1));
        if (!user || !password) return failure("bad %-escape in the user or password");
        if (user->empty()) return failure("empty user");
        a.user = *user;
        a.password = *password;
        text.remove_prefix(at + 1);
    }

    std::string_view host;
    std::string_view rest;
    // "[::1]:1080" gives host "::1" and rest ":1080"; the bracketed text must hold a ':' and only
    // hex digits, ':' and '.'.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return failure("no ']' after the IPv6 address");
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (host.empty() || host.find(':') == std::string_view::npos) return failure("bad host");
        for (const char c : host)
            if (!ipv6Char(c)) return failure("bad host");
    } else {
        // The last ':' starts the port. nameChar excludes ':', so an unbracketed IPv6 address
        // fails as a bad host; no ':' at all leaves rest empty and reports "no port".
        const auto colon = text.rfind(':');
        host = text.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        for (const char c : host)
            if (!nameChar(c)) return failure("bad host");
    }
    if (host.empty()) return failure("empty host");
    if (rest.empty() || rest.front() != ':') return failure("no port");
    // At most five digits keeps the sum at or below 99999, well within int; leading zeros pass
    // ("00080" gives 80), and 0 or 70000 then fail the range check.
    const std::string_view digits = rest.substr(1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return failure("bad port");
    for (const char c : digits)
        a.port = a.port * 10 + (c - '0');
    if (a.port < 1 || a.port > 65535) return failure("port out of range (1-65535)");
    a.host = std::string(host);
    return {std::move(a), {}};
}

// Http leaves the scheme out so a plain "host:port" reads back the same. With no user the password
// is dropped too; any host holding ':' is taken as IPv6 and bracketed.
std::string formatProxyAddress(const ProxyAddress& address, WithPassword withPassword) {
    std::string out;
    if (address.scheme != ProxyScheme::Http) {
        out += schemeName(address.scheme);
        out += "://";
    }
    if (!address.user.empty()) {
        appendEncoded(out, address.user);
        if (withPassword == WithPassword::Yes && !address.password.empty()) {
            out += ':';
            appendEncoded(out, address.password);
        }
        out += '@';
    }
    const bool v6 = address.host.find(':') != std::string::npos;
    if (v6) out += '[';
    out += address.host;
    if (v6) out += ']';
    out += ':';
    out += std::to_string(address.port);
    return out;
}

}  // namespace cl::relay
