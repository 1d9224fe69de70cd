// Where the maker's web server is: the setting ServerHost ("host" or "host:port"), read at
// each use so a changed setting takes effect at the next request; and its paths, each once:
// the clients ask for them and services/webserver serves them.
#pragma once

#include <string>
#include <string_view>

namespace cl::core {

// The ServerHost setting, default "127.0.0.1:8480".
std::string makerServer();
// "http://" + makerServer() + path; path begins with "/".
std::string makerUrl(std::string_view path);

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

// The details request for one host.
inline std::string detailsPath(std::string_view host) {
    return std::string(kDetailsPath) + "?ip=" + std::string(host);
}

}  // namespace cl::core::maker
