// The test the automatic-mode service puts a proxy through before it forwards browsers to it:
// connect (the response time), the speed page through the proxy (the download speed), the
// address page through the proxy (the exit address web sites see), and the maker's judge on
// that exit (country and anonymity). Every request of the service goes straight to the
// maker's server or through the proxy under test, never through the connection settings in
// use: those point at the service's own port while it runs. Each step is bounded as a whole
// (a proxy that trickles a byte now and then holds nobody), and so is the test when a bound
// is given.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/StopToken.h"
#include "tester/AddressCheck.h"

namespace cl::clservice {

// Why a proxy did not pass, by kind, so a round's failures can be summed up in one sentence.
enum class Failure {
    None,
    Unreachable,  // refused, or no connection in time
    TimedOut,     // connected, but a step did not end in time
    NoAnswer,     // a step failed otherwise (cut, an error status, no address)
    NotCarrying,  // it does not carry the speed page: another kind of server, a password...
    Transparent,  // the judge does not call it anonymous
    OwnAddress,   // web sites would see our own address through it
    Stopped,
};

struct ProbeResult {
    std::string proxy;  // "host:port" as tested
    bool passed = false;
    Failure kind = Failure::None;
    std::string failure;        // why it failed, for the log ("" when passed)
    double connectMs = 0;       // response time
    double bytesPerSec = 0;     // speed of the speed page
    std::string exitAddress;    // what web sites see through the proxy
    std::string details;        // the judge's details of the exit address
    bool httpsRefused = false;  // passed, but refuses CONNECT: chosen only when no other is
};

// One GET on the maker's server, straight or through proxy (empty: straight), each wait
// bounded like a proxy test's and the whole exchange by bound (zero: TestHttpTimeOut). The
// body of a 2xx answer (longer than maxBytes: a failure), nullopt on any failure or a stop,
// with why (when given) saying what went wrong.
std::optional<std::string> makerGet(const std::string& path, const std::string& proxy,
                                    std::size_t maxBytes, const core::StopToken& stop,
                                    const char* userAgent = tester::kAddressCheckUserAgent,
                                    std::chrono::milliseconds bound = {},
                                    std::string* why = nullptr);

// The address web sites see of this machine without a proxy; empty when unknown, with why
// (when given) saying what went wrong.
std::string directAddress(const core::StopToken& stop, std::string* why = nullptr);

// Tests proxy. It passes when it carries the speed page asked for with a token of this test
// (tester::checkCarrying; the failure names what it is when it does not), every other step
// answers, the judge calls that very request anonymous (or
// high-anonymous), and its exit address is not realAddress (a proxy that shows our own
// address hides nothing). bound (when not zero) limits the whole test.
ProbeResult probeProxy(const std::string& proxy, const std::string& realAddress,
                       const core::StopToken& stop, std::chrono::milliseconds bound = {});

// "%.2f KB/s" of a speed, as the tester shows speeds.
std::string speedText(double bytesPerSec);

}  // namespace cl::clservice
