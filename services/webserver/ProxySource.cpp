/*
 * Reads the proxy source in either of its two forms and turns proxies into the sorted record list.
 * parseProxySource decides the form from the whole text, then hands each candidate address to
 * parseAddress. buildSortedList rewrites each proxy's details from the country table and the
 * judge. sortedRecords then orders and prints the rows by the country those details begin with,
 * then by address.
 */
#include "services/webserver/ProxySource.h"

#include <arpa/inet.h>

#include <algorithm>
#include <tuple>

#include "platform/base/Text.h"
#include "platform/net/Address.h"
#include "relay/ProxyAddress.h"

namespace cl::webserver {
namespace {

constexpr std::string_view kRecordEnd = "<br />";
constexpr std::string_view kPostMarker = "<supports POST>";

bool parseAddress(std::string_view text, SourceProxy& p) {
    // An address with "://" goes to parseProxyAddress, and one with a user, or with a ':' in its
    // host, is refused. HTTP is stored with an empty scheme, the same as a plain line.
    if (text.find("://") != std::string_view::npos) {
        const auto kinded = relay::parseProxyAddress(text);
        if (!kinded.address || !kinded.address->user.empty() ||
            kinded.address->host.find(':') != std::string::npos)
            return false;
        p.scheme = kinded.address->scheme == relay::ProxyScheme::Http
                       ? std::string()
                       : std::string(relay::schemeName(kinded.address->scheme)) + "://";
        p.host = kinded.address->host;
        p.port = kinded.address->port;
        return true;
    }
    const auto hp = platform::net::parseHostPort(platform::trim(text));
    // An empty host, or a port below 1, is refused.
    if (!hp || hp->host.empty() || hp->port < 1) return false;
    p.host = hp->host;
    p.port = hp->port;
    // Host names and dotted addresses only: nothing that could break the record form.
    return p.host.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
               "0123456789.-_") == std::string::npos;
}

// The country a source record's details begin with (before a tag or the marker).
std::string countryOfDetails(std::string_view details) {
    std::string d(details);
    // Cut at the first '(' or '<', then trimmed, so "US (anonymous) <supports POST>" gives "US".
    // Details that start with a tag give "".
    d = d.substr(0, d.find_first_of("(<"));
    return platform::trim(d);
}

std::uint32_t numericHost(const std::string& host) {
    const auto a = platform::net::ipv4Literal(host);
    return a ? ntohl(a->s_addr) : 0;
}

}  // namespace

std::vector<SourceProxy> parseProxySource(std::string_view text) {
    std::vector<SourceProxy> out;
    std::string joined;
    // Comment lines go first: one that shows a record must not turn the file into a record list.
    std::vector<std::string> lines;
    bool records = false;
    for (auto& line : platform::split(text, '\n')) {
        // A '#' line is dropped before the form is decided, so a commented example record cannot
        // switch a plain-line file to records.
        if (platform::trim(line).starts_with('#')) continue;
        // One "<br />" anywhere makes the whole text a record list.
        records = records || line.find(kRecordEnd) != std::string::npos;
        lines.push_back(std::move(line));
    }
    if (!records) {
        for (const auto& line : lines) {
            SourceProxy p;
            const std::string l = platform::trim(line);
            if (l.empty()) continue;
            if (parseAddress(l, p)) out.push_back(std::move(p));
        }
        return out;
    }
    for (const auto& line : lines) {
        std::string l = line;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.empty() || l == " " || l == "\t") continue;
        joined += l;
    }
    std::size_t pos = 0;
    for (;;) {
        // Text after the last "<br />" is not a record and is ignored.
        const auto end = joined.find(kRecordEnd, pos);
        if (end == std::string::npos) break;
        const std::string rec = joined.substr(pos, end - pos);
        pos = end + kRecordEnd.size();
        // A record holding "null" anywhere, in its address or its details, is skipped.
        if (rec.find("null") != std::string::npos) continue;
        const auto arrow = rec.find("->");
        SourceProxy p;
        // Without "->", npos makes the whole record the address, and the details stay empty.
        if (!parseAddress(rec.substr(0, arrow), p)) continue;
        if (arrow != std::string::npos) p.details = rec.substr(arrow + 2);
        out.push_back(std::move(p));
    }
    return out;
}

std::string sortedRecords(const std::vector<SourceProxy>& proxies) {
    struct Row {
        std::string country;
        std::uint32_t numeric;
        // Rows point into proxies, so they are valid only during this call; the sort moves rows,
        // never proxies.
        const SourceProxy* proxy;
    };
    std::vector<Row> rows;
    for (const auto& p : proxies)
        rows.push_back({countryOfDetails(p.details), numericHost(p.host), &p});
    // Ties on country and numeric host fall to host text, then port, then scheme.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.country, a.numeric, a.proxy->host, a.proxy->port, a.proxy->scheme) <
               std::tie(b.country, b.numeric, b.proxy->host, b.proxy->port, b.proxy->scheme);
    });
    std::string out;
    for (const auto& r : rows)
        out += r.proxy->scheme + r.proxy->host + ":" + std::to_string(r.proxy->port) + "->" +
               r.proxy->details + std::string(kRecordEnd) + "\n";
    return out;
}

std::string buildSortedList(const std::vector<SourceProxy>& proxies, const Countries& countries,
                            const Judge& judge) {
    std::vector<SourceProxy> rows;
    for (const auto& p : proxies) {
        // The country is the table's, else the one the source's details begin with, else
        // kUnknownCountry.
        std::string country = countries.countryOf(p.host);
        if (country.empty()) country = countryOfDetails(p.details);
        if (country.empty()) country = kUnknownCountry;
        std::string details = country;
        const Anonymity a = judge.classify(p.host);
        // The judge's verdict wins. Only when it is Unknown does a source tag carry over, with
        // "(high-anonymous)" checked first.
        if (a != Anonymity::Unknown)
            details += anonymityTag(a);
        else if (p.details.find("(high-anonymous)") != std::string::npos)
            details += " (high-anonymous)";
        else if (p.details.find("(anonymous)") != std::string::npos)
            details += " (anonymous)";
        // The POST marker is added when the judge saw an intact form from this host or the source
        // already had it. Any other source detail is dropped from the rebuilt text.
        if (judge.postSeen(p.host) || p.details.find(kPostMarker) != std::string::npos)
            details += " " + std::string(kPostMarker);
        rows.push_back({p.scheme, p.host, p.port, details});
    }
    return sortedRecords(rows);
}

}  // namespace cl::webserver
