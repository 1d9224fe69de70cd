/*
 * Finds the client address of a request behind trusted reverse proxies and hands back the headers
 * as the client sent them. clientView checks the peer with isTrusted, then reads X-Forwarded-For
 * elements, or the "for=" values of Forwarded only when no X-Forwarded-For element is present, and
 * walks them from the end while each is a trusted address literal. The headers returned drop every
 * copy of the chosen header and re-add only the elements left of the walk.
 */
#include "services/webserver/ClientAddress.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "platform/base/Text.h"
#include "platform/net/Address.h"

namespace cl::webserver {
namespace {

bool inNetwork(std::string_view address, const std::string& entry) {
    const auto slash = entry.find('/');
    // An entry without a slash matches only the identical text, which is how IPv6 entries are
    // compared.
    if (slash == std::string::npos) return address == entry;
    const auto a = platform::net::ipv4Literal(address);
    const auto n = platform::net::ipv4Literal(entry.substr(0, slash));
    const std::string bitsText = entry.substr(slash + 1);
    // The prefix length must be one or two digits; a non-IPv4 address or network never matches.
    if (!a || !n || bitsText.empty() || bitsText.size() > 2 ||
        bitsText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int bits = std::atoi(bitsText.c_str());
    if (bits > 32) return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (ntohl(a->s_addr) & mask) == (ntohl(n->s_addr) & mask);
}

// The elements of a list header, in order ("a, b" and repeated headers alike).
std::vector<std::string> elements(const HeaderList& headers, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
        if (platform::iequals(k, name))
            for (const auto& e : platform::split(v, ','))
                out.push_back(platform::trim(e));
    return out;
}

// The address of a Forwarded element: for=192.0.2.1, for="192.0.2.1:4711", for="[2001:db8::1]".
std::string forwardedFor(const std::string& element) {
    for (const auto& pair : platform::split(element, ';')) {
        const std::string p = platform::trim(pair);
        if (!platform::istartsWith(p, "for=")) continue;
        std::string v = p.substr(4);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (!v.empty() && v.front() == '[') return v.substr(1, v.find(']') - 1);
        if (v.find('.') != std::string::npos && v.find(':') != std::string::npos)
            v = v.substr(0, v.find(':'));
        return v;
    }
    return {};
}

std::string joinElements(const std::vector<std::string>& list, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? ", " : "") + list[i];
    return out;
}

}  // namespace

bool isTrusted(std::string_view address, const std::vector<std::string>& trusted) {
    for (const auto& t : trusted)
        if (inNetwork(address, t)) return true;
    return false;
}

ClientView clientView(const std::string& peer, const HeaderList& headers,
                      const std::vector<std::string>& trusted) {
    ClientView view{peer, headers};
    if (!isTrusted(peer, trusted)) return view;
    // Each trusted hop appended the address it saw: walk back from the end past them.
    const auto xff = elements(headers, "X-Forwarded-For");
    const auto fwd = elements(headers, "Forwarded");
    const bool useForwarded = xff.empty();
    std::vector<std::string> chain;
    for (const auto& e : useForwarded ? fwd : xff)
        chain.push_back(useForwarded ? forwardedFor(e) : e);
    std::size_t keep = chain.size();
    while (keep > 0) {
        const std::string& a = chain[keep - 1];
        --keep;
        if (!platform::net::isAddressLiteral(a)) break;  // a name or junk: the peer counts
        view.address = a;
        if (!isTrusted(a, trusted)) break;
    }
    // The client's own view of the header: what it sent before the trusted hops appended.
    view.headers.clear();
    const char* name = useForwarded ? "Forwarded" : "X-Forwarded-For";
    for (const auto& [k, v] : headers)
        if (!platform::iequals(k, name)) view.headers.emplace_back(k, v);
    // The raw elements are re-joined, whole Forwarded elements rather than just their "for="
    // values.
    if (keep > 0) view.headers.emplace_back(name, joinElements(useForwarded ? fwd : xff, keep));
    return view;
}

}  // namespace cl::webserver
