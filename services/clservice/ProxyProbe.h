// The test the automatic-mode service puts a proxy through before it forwards browsers to it:
// connect (the response time), the speed page through the proxy (the download speed), the
// address page through the proxy (the exit address web sites see), and the maker's judge on
// that exit (country and anonymity). Every request of the service goes straight to the
// maker's server or through the proxy under test, never through the connection settings in
// use: those point at the service's own port while it runs.
#pragma once

#include <optional>
#include <string>

#include "core/StopToken.h"
#include "tester/AddressCheck.h"

namespace cl::clservice {

struct ProbeResult {
    std::string proxy;  // "host:port" as tested
    bool passed = false;
    std::string failure;      // the step that failed, for the log ("" when passed)
    double connectMs = 0;     // response time
    double bytesPerSec = 0;   // speed of the speed page
    std::string exitAddress;  // what web sites see through the proxy
    std::string details;      // the judge's details of the exit address
};

// One GET on the maker's server, straight or through proxy (empty: straight), every wait bounded
// like a proxy test's. The body of a 2xx answer (at most maxBytes; 0: all of it), nullopt on
// any failure or a stop.
std::optional<std::string> makerGet(const std::string& path, const std::string& proxy,
                                    std::size_t maxBytes, const core::StopToken& stop,
                                    const char* userAgent = tester::kAddressCheckUserAgent);

// The address web sites see of this machine without a proxy; empty when unknown.
std::string directAddress(const core::StopToken& stop);

// Tests proxy. It passes when every step answers, the judge calls it anonymous (or
// high-anonymous), and its exit address is not realAddress (a proxy that shows our own
// address hides nothing).
ProbeResult probeProxy(const std::string& proxy, const std::string& realAddress,
                       const core::StopToken& stop);

// "%.2f KB/s" of a speed, as the tester shows speeds.
std::string speedText(double bytesPerSec);

}  // namespace cl::clservice
