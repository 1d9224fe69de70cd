// Whether a proxy carries a browser's traffic, the rule every proxy test ends with: the speed
// page asked for with a token of this test must come back whole through it. When it does not,
// a look at the proxy's own answer (relay::judgeAnswer) says what it is; when it does, a
// CONNECT through it tells whether it carries HTTPS too.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/StopToken.h"
#include "relay/ProxyKind.h"

namespace cl::tester {

struct CarryResult {
    bool carried = false;
    bool httpsRefused = false;  // carried, but CONNECT is refused: plain HTTP only
    std::string speed;          // "%.2f KB/s" of the speed page when carried
    std::string token;          // of the speed request (for the judge's word on it)
    // Why it is not carried ("" when it is), or relay::kConnectRefusedReason when carried
    // without HTTPS; to follow "<proxy>: ".
    std::string reason;
    relay::ProxyVerdict verdict;  // what the proxy's answer showed, when it was looked at
};

// The speed step of a test and its verdict. bound (when not zero) limits each exchange as
// TestHttpTimeOut does otherwise. A stop ends it at once (carried false, reason "stopped").
CarryResult checkCarrying(std::string_view proxy, const core::StopToken& stop,
                          std::chrono::milliseconds bound = {});

// What the proxy answers to an HTTP request of its own and, when it only closes, to the
// greetings of the other kinds; each wait bounded by `wait`. Silent when nothing came in time;
// nullopt when it cannot be connected to (or on a stop).
std::optional<relay::ProxyVerdict> lookAtProxy(std::string_view proxy, const core::StopToken& stop,
                                               std::chrono::milliseconds wait);

// The same reason as checkCarrying's, for a proxy that cannot be connected to at all.
inline constexpr const char* kNoConnectionReason = "it cannot be connected to";

}  // namespace cl::tester
