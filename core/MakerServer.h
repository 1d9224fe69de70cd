// Where the maker's web server is: the setting ServerHost ("host" or "host:port"), read at
// each use so a changed setting takes effect at the next request; and its paths, each once:
// the clients ask for them and services/webserver serves them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cl::core {

namespace settings {
// ServerHost's default in this build (127.0.0.1:8480 unless the build says otherwise).
extern const char kDefaultServerHost[];
}  // namespace settings

// The ServerHost setting, default the build's (127.0.0.1:8480 unless set otherwise).
std::string makerServer();
// "http://" + makerServer() + path; path begins with "/".
std::string makerUrl(std::string_view path);

// Whether host is this machine's loopback: "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackHost(std::string_view host);
// What a user does about a server on loopback.
inline constexpr const char* kSetPublicServer =
    "set ServerHost to the server's public address: cloakline-cli server set HOST[:PORT]";
// A proxy that is not on this machine's loopback asks its own loopback for a server at a
// loopback address, never this one: while ServerHost is such an address, why every test through
// such a proxy fails ("it cannot reach the maker's server at 127.0.0.1:8480, an address on this
// machine only; set ServerHost ..."), to follow "<proxy>: ". "" when ServerHost is not on
// loopback or the proxy is.
std::string loopbackServerReason(std::string_view proxyHost);

}  // namespace cl::core

namespace cl::core::maker {

// The proxy list, as records, and the request that rebuilds it from the server's source.
inline constexpr const char* kServerListPath = "/services/cl/proxy/sortedproxylist.txt";
inline constexpr const char* kRegenerationPath = "/services/cl/proxy/proxygenerator.asp";
// A proxy test's steps: the speed page (also the proxy judge), the form echo of the POST
// test, and what the server knows of a proxy's host (detailsPath).
inline constexpr const char* kSpeedPath = "/services/whatismyip/wip.php";
inline constexpr const char* kPostPath = "/services/cl/proxy/testpost.asp";
inline constexpr const char* kDetailsPath = "/services/whatismyip/wip2.php";
// The caller's address: bare, for the address check, and as a page for the browser.
inline constexpr const char* kAddressCheckPath = "/services/whatismyip/wipcl7.asp";
inline constexpr const char* kAddressPagePath = "/services/whatismyip/whatismyip.asp";
// The Tunewright update: the version on offer, the program and its signature.
inline constexpr const char* kVersionPath = "/services/cl/settings/tunewrightver.txt";
inline constexpr const char* kProgramPath = "/services/cl/settings/Tunewright.exe";
inline constexpr const char* kSignaturePath = "/services/cl/settings/Tunewright.exe.sig";

// The query key of a token the asker picks for one test: the speed page puts it in its first
// line and the judge files what it saw under it, so the details asked with the same token are
// those of that request and no other (a proxy that echoes or caches cannot pass for one that
// carried it). Tokens are letters and digits, at most kMaxTokenLength of them.
inline constexpr const char* kTokenKey = "t";
inline constexpr std::size_t kMaxTokenLength = 32;

// The details request for one host; with the token of the speed request the answer is what
// the judge saw of that request.
inline std::string detailsPath(std::string_view host, std::string_view token = {}) {
    std::string path = std::string(kDetailsPath) + "?ip=" + std::string(host);
    if (!token.empty()) path += "&" + std::string(kTokenKey) + "=" + std::string(token);
    return path;
}

// The speed page: the filler line repeated and cut at the page's size (kSpeedBytes unless the
// server is set otherwise); for a request with a token, a first line naming the token comes
// before it.
inline constexpr std::string_view kSpeedLine =
    "Cloakline speed page 0123456789 abcdefghijklmnopqrstuvwxyz\n";
inline constexpr std::string_view kSpeedTokenLine = "Cloakline speed page for ";
inline constexpr std::size_t kSpeedBytes = 64 * 1024;

inline bool validToken(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenLength) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// The filler of `bytes` bytes (the page without a token).
inline std::string speedFiller(std::size_t bytes) {
    std::string body;
    body.reserve(bytes + kSpeedLine.size());
    while (body.size() < bytes)
        body += kSpeedLine;
    body.resize(bytes);
    return body;
}

inline std::string speedTokenLine(std::string_view token) {
    return std::string(kSpeedTokenLine) + std::string(token) + "\n";
}

// Whether body is the speed page asked for with token: its token line, then filler of at
// least one whole line that matches the pattern to its end.
inline bool isSpeedPage(std::string_view body, std::string_view token) {
    const std::string first = speedTokenLine(token);
    if (body.substr(0, first.size()) != first) return false;
    const std::string_view rest = body.substr(first.size());
    if (rest.size() < kSpeedLine.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (rest[i] != kSpeedLine[i % kSpeedLine.size()]) return false;
    return true;
}

}  // namespace cl::core::maker
