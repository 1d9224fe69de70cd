// Field rules of the proxy record: each works on the first occurrence of its separator.
#include "proxylist/ProxyRecord.h"

#include "platform/base/Text.h"
#include "platform/net/Address.h"

namespace cl::proxylist {

bool isVoid(std::string_view record) {
    return record.find(kVoidMark) != std::string_view::npos;
}

std::optional<relay::ProxyAddress> kindedAddress(std::string_view record) {
    // With no "->", find gives npos and substr keeps the whole record as the address.
    const std::string_view address = record.substr(0, record.find(kArrow));
    // Only "://" or "@" before the arrow sends the address to the relay parser; a plain
    // "host:port" never reaches it, and a failed parse gives nullopt.
    if (address.find("://") == std::string_view::npos &&
        address.find('@') == std::string_view::npos)
        return std::nullopt;
    return relay::parseProxyAddress(address).address;
}

relay::ProxyAddress proxyOf(std::string_view record) {
    if (auto kinded = kindedAddress(record)) return std::move(*kinded);
    relay::ProxyAddress plain;
    plain.host = hostOf(record);
    plain.port = portOf(record);
    return plain;
}

std::string hostOf(std::string_view record) {
    if (const auto kinded = kindedAddress(record)) return kinded->host;
    const auto colon = record.find(':');
    // Without a colon the host is everything before the first "->".
    if (colon == std::string_view::npos) return addressOf(record);
    return std::string(record.substr(0, colon));
}

int portOf(std::string_view record) {
    if (const auto kinded = kindedAddress(record)) return kinded->port;
    return platform::net::splitHostPort(record).port;
}

std::string addressOf(std::string_view record) {
    return std::string(record.substr(0, record.find(kArrow)));
}

std::string detailsOf(std::string_view record) {
    const auto arrow = record.find(kArrow);
    if (arrow == std::string_view::npos) return {};
    return std::string(record.substr(arrow + kArrow.size()));
}

bool isAnonymous(std::string_view record) {
    return record.find(kAnonymousTag) != std::string_view::npos;
}
bool isHighAnonymous(std::string_view record) {
    return record.find(kHighAnonymousTag) != std::string_view::npos;
}
bool supportsPost(std::string_view record) {
    return record.find(kPostMarker) != std::string_view::npos;
}

std::string formatAddress(std::string_view host, int port) {
    // "%.*s" with the view's size is used because a string_view need not end with a NUL.
    return platform::format("%.*s:%d", static_cast<int>(host.size()), host.data(), port);
}

std::string normalAddress(std::string_view text) {
    if (auto kinded = kindedAddress(text)) {
        kinded->password.clear();
        return relay::formatProxyAddress(*kinded);
    }
    return formatAddress(hostOf(text), portOf(text));
}

bool containsAfterFirst(std::string_view text, std::string_view needle) {
    // The search starts at index 1, so a needle that occurs only at position 0 does not count, and
    // texts of one character or none are always false.
    return text.size() > 1 && text.find(needle, 1) != std::string_view::npos;
}

std::string markerCut(std::string_view details) {
    if (!containsAfterFirst(details, kPostMarker)) return std::string(details);
    // Example: "Germany <supports POST>" has its first "<" at 8 and gives "Germany"; the character
    // before the "<" is cut, whatever it is, and a "<" at 0 gives empty text.
    const auto lt = details.find('<');
    return std::string(details.substr(0, lt == 0 ? 0 : lt - 1));
}

std::string tagCut(std::string_view text) {
    // Example: "US (anonymous)" gives "US " with its blank; after markerCut, "US (anonymous)
    // <supports POST>" reaches this as "US (anonymous)" and gives the same key.
    if (!containsAfterFirst(text, "(")) return std::string(text);
    return std::string(text.substr(0, text.find('(')));
}

std::string plainCountryKey(std::string_view details) {
    return tagCut(markerCut(details));
}

std::string filteredCountryKey(std::string_view details) {
    const auto paren = details.find('(');
    // Example: both "Germany (anonymous) <supports POST>" and "Germany <supports POST>" give
    // "Germany "; details with neither "(" nor the marker are kept whole.
    if (paren != std::string_view::npos) return std::string(details.substr(0, paren));
    return std::string(details.substr(0, details.find(kPostMarker)));
}

bool refusesHttps(std::string_view record) {
    return record.find(kNoHttpsMark) != std::string_view::npos;
}

std::string withHttpsMark(std::string_view details, bool refused) {
    std::string out(details);
    // Every mark is removed together with one blank right before it, so "DE <no HTTPS>" becomes
    // "DE"; then refused appends the mark once, so repeated tests never double it.
    for (std::size_t at; (at = out.find(kNoHttpsMark)) != std::string::npos;) {
        const std::size_t from = at > 0 && out[at - 1] == ' ' ? at - 1 : at;
        out.erase(from, at + kNoHttpsMark.size() - from);
    }
    if (refused) out += (out.empty() ? "" : " ") + std::string(kNoHttpsMark);
    return out;
}

}  // namespace cl::proxylist
