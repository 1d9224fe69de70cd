// The external address check: the address web sites see, as the maker's web server reports
// it. The request follows the connection settings in use (preconfigured access), so after a
// Change IP it goes through the local port and shows the proxy's address. "Check IP Now"
// opens the server's address page in the browser instead.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace cl::core {
class StopToken;
}

namespace cl::tester {

inline constexpr const char* kAddressCheckUserAgent = "cloakline";
inline constexpr const char* kUnableToDetect = "Unable to detect";
inline constexpr std::size_t kAddressCheckMaxBytes = 1023;
inline constexpr std::chrono::milliseconds kAddressCheckDelay{1000};

// Attempts per caller: the automatic page's creation (each field), and the Change IP and
// Restore IP workers and the switch to manual mode (each refresh).
inline constexpr int kPageCreationAttempts = 3;
inline constexpr int kRefreshAttempts = 2;

// One check: waits delay, then GETs the address page. The result is the body of a 2xx answer
// as received (at most 1023 bytes, one read), the empty text for any other status, and
// "Unable to detect" when the request could not be sent or answered. extraHeaders (empty:
// none) are added to the request. A stop cuts the wait or the exchange ("Unable to detect").
std::string AddressCheck(std::string_view extraHeaders = {}, const core::StopToken* stop = nullptr,
                         std::chrono::milliseconds delay = kAddressCheckDelay);

// The same request on a route of its own instead of the connection settings in use: proxy
// "" goes direct, "host:port" (or any kind, "socks5://user@host:port") through that proxy; no
// wait before it. The leak check compares
// the two. Same results as AddressCheck.
std::string addressCheckThrough(std::string_view proxy, const core::StopToken* stop = nullptr);

// The callers' rule: repeat while the result is exactly "Unable to detect", at most attempts
// times; an empty result is not repeated. Stops early when stop is requested.
std::string addressCheckAttempts(int attempts, const core::StopToken* stop = nullptr,
                                 std::chrono::milliseconds delay = kAddressCheckDelay);

// "Check IP Now": opens "http://" + server + the address page with the desktop's opener,
// without waiting. False when it could not be started.
bool checkIpNow();
// The URL that checkIpNow opens.
std::string addressPageUrl();

}  // namespace cl::tester
