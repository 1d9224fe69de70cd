// Steps 2 to 4 of a proxy test, all on the maker's web server (setting ServerHost):
// SpeedFetch and PostProbe send the same small form through the proxy under test;
// AddressDetails asks the server directly what it knows of the proxy's host.
// Each step opens its own session, is bounded as a whole by TestHttpTimeOut (not only each
// wait in it), and is aborted at once when the task's token is stopped.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/StopToken.h"

namespace cl::tester {

inline constexpr const char* kUserAgent = "Cloakline";

// Why a speed fetch failed, as far as the HTTP layer saw it.
struct SpeedFailure {
    enum class Kind {
        None,
        Exchange,   // an Internet error (no answer, a cut, a time-out; `error` says which)
        Status,     // an answer of another status than 2xx (`status`, and a 407's `realm`)
        WrongPage,  // a 2xx answer that is not the speed page asked for
        Stopped,
    };
    Kind kind = Kind::None;
    int status = 0;
    std::string realm;
    bool timedOut = false;
    bool noConnection = false;  // the proxy itself could not be connected to
    std::string error;          // Exchange: the HTTP layer's message
};

// A fresh token for one speed request: letters and digits.
std::string newToken();

// The answer of a form exchange through the proxy, its lines joined without line ends.
// nullopt when the exchange failed: an Internet error, a time-out, a stop, an answer whose
// status is not 2xx (an error page of the proxy is not the speed page), or an answer that is
// not the speed page asked for with token (one is made when empty): a proxy that echoes or
// answers a page of its own carries nothing. bound (when not zero and shorter) replaces
// TestHttpTimeOut as the bound of the whole exchange; why (when given) says what failed.
std::optional<std::string> SpeedFetch(std::string_view proxyText, const core::StopToken& stop,
                                      std::chrono::milliseconds bound = {}, std::string token = {},
                                      SpeedFailure* why = nullptr);

// The download speed of an answer of `bytes` fetched in `micros`: kilobytes (1024 bytes)
// per second, "%.2f KB/s".
std::string speedText(std::size_t bytes, double micros);

// The whole timed step: the speed text, or nullopt when the fetch failed.
std::optional<std::string> timedSpeedFetch(std::string_view proxyText, const core::StopToken& stop);

// Milliseconds the echo took (0 or more) when the form passed through the proxy; -1 when
// it did not; -2 when the answer shows a CoDeeN proxy. The body of an answer of any status
// is judged; a failed exchange gives -1.
int PostProbe(std::string_view proxyText, const core::StopToken& stop);
// The rule on an echo answer, apart from the exchange.
int postResult(std::string_view answer, int elapsedMs);

// The details text of the host: the second ":"-field of the server's answer, "N / A" when
// the answer is empty or begins with "<", empty when it has fewer than two ":".
// token: of the speed request just made through the proxy, so the judge's word is on that one.
std::string AddressDetails(std::string_view host, const core::StopToken& stop,
                           std::string_view token = {});
std::string detailsFromAnswer(std::string_view answer);
// The server's whole answer on the host (its ":"-fields), asked directly whatever the
// connection in use says, so the server sees the asker's own address; "" when none.
std::string DirectAddressAnswer(std::string_view host, const core::StopToken& stop,
                                std::string_view token = {});

// Details that name CoDeeN or Planetlab after their first character show as "N/A CoDeeN".
std::string classifyCoDeeN(const std::string& details);

// The bound of every wait of an HTTP step (setting TestHttpTimeOut, ms).
std::chrono::milliseconds httpTimeout();

}  // namespace cl::tester
