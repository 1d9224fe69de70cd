/*
 * Carries the HTTP steps of a proxy test. formExchange is the shared core: it POSTs a fixed form
 * to a path on the maker server through the proxy under test, bounds each wait and the whole step,
 * ends on the stop token's wake descriptor, and reads at most about kMaxAnswer bytes. SpeedFetch
 * accepts only 2xx answers and checks for the speed page of its token. PostProbe judges the body
 * of any answer. The details lookup uses its own session, Preconfigured or Direct, and keeps one
 * read of at most 4095 bytes.
 */
#include "tester/HttpSteps.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>

#include "core/MakerServer.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "platform/inet/Inet.h"
#include "relay/ProxyKind.h"
#include "tester/ProxyRoute.h"

namespace cl::tester {
namespace inet = platform::inet;
namespace {

constexpr std::string_view kFormHeader = "Content-Type: application/x-www-form-urlencoded";
constexpr std::string_view kFormBody = "dgqf=Omlnmun&ofvvgc=CcVyad";
// An answer is read up to this size: a peer that streams without end must not hold a
// worker for ever.
constexpr std::size_t kMaxAnswer = 8u << 20;

// Drops every CR and LF without putting anything in their place, so "a\r\nb" becomes "ab".
std::string joinedLines(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (char c : body)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// The whole body of a form exchange, as it came. answerAnyStatus: the POST probe judges the
// body of any answer (a CoDeeN proxy shows itself on its error pages); the speed fetch counts
// only a 2xx answer.
std::optional<std::string> formExchange(std::string_view proxyText, const std::string& path,
                                        const core::StopToken& stop, bool answerAnyStatus,
                                        std::chrono::milliseconds bound,
                                        SpeedFailure* why = nullptr) {
    // With no why given, failures land in a local, so the code below needs no null checks.
    SpeedFailure ignored;
    SpeedFailure& f = why ? *why : ignored;
    // Reset first, so a reused SpeedFailure carries nothing from an earlier call.
    f = {};
    const auto exchangeFailed = [&](const inet::Request& req) {
        // An exchange that failed because of a stop is reported as Stopped, not as an Internet
        // error.
        f.kind = stop.stopped() ? SpeedFailure::Kind::Stopped : SpeedFailure::Kind::Exchange;
        f.timedOut = req.error().code == inet::ErrorCode::Timeout;
        f.noConnection = req.error().code == inet::ErrorCode::CannotConnect;
        f.error = req.error().message;
        return std::nullopt;
    };
    if (stop.stopped()) {
        f.kind = SpeedFailure::Kind::Stopped;
        return std::nullopt;
    }
    const auto url = inet::crackUrl(core::makerUrl(path));
    if (!url) {
        f.kind = SpeedFailure::Kind::Exchange;
        return std::nullopt;
    }
    inet::Session session(kUserAgent, inet::Access::Preconfigured);
    session.setStopFd(stop.wakeFd());  // its exchanges end as soon as the token is stopped
    const auto t = httpTimeout();
    session.setConnectTimeout(t);
    session.setSendTimeout(t);
    session.setReceiveTimeout(t);
    // The whole step too: a proxy that trickles a byte now and then renews every wait.
    session.setTotalTimeout(bound.count() > 0 ? std::min(bound, t) : t);
    // No bypass list: a server name without a dot would count as local and be fetched
    // around the proxy under test.
    routeThrough(session, proxyText);
    inet::Connection conn(session, url->host, url->port);
    inet::Request req(conn, "POST", url->path);
    req.addHeaders(kFormHeader);
    if (!req.send(kFormBody)) return exchangeFailed(req);
    if (!answerAnyStatus && (req.statusCode() < 200 || req.statusCode() > 299)) {
        f.kind = SpeedFailure::Kind::Status;
        f.status = req.statusCode();
        // Only a 407 gets the realm, taken from its Proxy-Authenticate header, or from "" when the
        // header is absent.
        if (f.status == 407)
            f.realm = relay::realmOf(req.header("Proxy-Authenticate").value_or(""));
        return std::nullopt;
    }
    std::string answer;
    // Reads 16384-byte pieces until an empty piece. The size check comes after appending, so the
    // answer can pass kMaxAnswer by less than one piece.
    for (;;) {
        auto piece = req.read(16384);
        if (!piece) return exchangeFailed(req);
        if (piece->empty()) break;
        answer += *piece;
        if (answer.size() >= kMaxAnswer) break;
    }
    req.close();
    return answer;
}

}  // namespace

std::chrono::milliseconds httpTimeout() {
    return std::chrono::milliseconds(core::RegDwordValue(core::settings::kTestHttpTimeOut).Get());
}

std::string newToken() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Each thread has its own generator, seeded from random_device mixed with the clock, so no
    // lock is needed.
    thread_local std::mt19937_64 rng{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    // The minus 2 leaves out the terminating NUL: indexes 0 to 61 cover the 62 letters and digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string token(16, 'x');
    for (char& c : token)
        c = kChars[pick(rng)];
    return token;
}

std::optional<std::string> SpeedFetch(std::string_view proxyText, const core::StopToken& stop,
                                      std::chrono::milliseconds bound, std::string token,
                                      SpeedFailure* why) {
    if (token.empty()) token = newToken();
    const std::string path =
        std::string(core::maker::kSpeedPath) + "?" + core::maker::kTokenKey + "=" + token;
    const auto body = formExchange(proxyText, path, stop, false, bound, why);
    if (!body) return std::nullopt;
    // A 2xx body that is not the page for this token, such as an echo or a page of the proxy's
    // own, counts as WrongPage.
    if (!core::maker::isSpeedPage(*body, token)) {
        if (why) why->kind = SpeedFailure::Kind::WrongPage;
        return std::nullopt;
    }
    return joinedLines(*body);
}

std::string speedText(std::size_t bytes, double micros) {
    // Clamped to 1 µs so a zero time cannot divide by zero; 2048 bytes in 500000 µs gives
    // 2048/1024/0.5 = "4.00 KB/s".
    const double seconds = std::max(micros, 1.0) * 0.000001;
    return platform::format("%.2f KB/s", static_cast<double>(bytes) / 1024.0 / seconds);
}

std::optional<std::string> timedSpeedFetch(std::string_view proxyText,
                                           const core::StopToken& stop) {
    const auto t0 = std::chrono::steady_clock::now();
    // The timed span covers the session setup, the connect and the whole exchange, not only the
    // transfer.
    const auto answer = SpeedFetch(proxyText, stop);
    const auto t1 = std::chrono::steady_clock::now();
    if (!answer) return std::nullopt;
    // The size measured is the body with its line ends removed.
    return speedText(answer->size(), std::chrono::duration<double, std::micro>(t1 - t0).count());
}

int postResult(std::string_view answer, int elapsedMs) {
    // The echo marker is checked first, so an answer holding both it and "CoDeeN" counts as
    // passed.
    if (answer.find("WelcomePembrokIsCool") != std::string_view::npos)
        return std::max(0, elapsedMs);
    if (answer.find("CoDeeN") != std::string_view::npos) return -2;
    return -1;
}

namespace {
int elapsedSince(std::chrono::steady_clock::time_point t0) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count());
}
}  // namespace

int PostProbe(std::string_view proxyText, const core::StopToken& stop) {
    const auto t0 = std::chrono::steady_clock::now();
    // An empty bound leaves TestHttpTimeOut alone as the bound of the whole step.
    const auto answer = formExchange(proxyText, core::maker::kPostPath, stop, true, {});
    if (!answer) return -1;
    return postResult(joinedLines(*answer), elapsedSince(t0));
}

std::string detailsFromAnswer(std::string_view answer) {
    // Worked cases: "x:abc:def" gives "abc", "x:abc" gives "", and "<html>" gives "N / A".
    if (answer.empty() || answer.front() == '<') return "N / A";
    const auto first = answer.find(':');
    if (first == std::string_view::npos) return {};
    const auto second = answer.find(':', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(answer.substr(first + 1, second - first - 1));
}

namespace {
std::string detailsAnswer(std::string_view host, const core::StopToken& stop, inet::Access access,
                          std::string_view token) {
    std::string answer;
    // A stopped token yields an empty answer and sends no request.
    if (!stop.stopped()) {
        inet::Session session(kUserAgent, access);
        session.setStopFd(stop.wakeFd());
        session.setTotalTimeout(httpTimeout());
        auto req = inet::openUrl(session, core::makerUrl(core::maker::detailsPath(host, token)));
        if (req && !req->error()) {
            // Only the first piece read is kept; the rest of a longer answer is ignored.
            if (auto piece = req->read(4095)) answer = *piece;
        }
    }
    // Only LF is removed; a CR stays in the answer.
    answer.erase(std::remove(answer.begin(), answer.end(), '\n'), answer.end());
    return answer;
}
}  // namespace

std::string AddressDetails(std::string_view host, const core::StopToken& stop,
                           std::string_view token) {
    return detailsFromAnswer(detailsAnswer(host, stop, inet::Access::Preconfigured, token));
}

std::string DirectAddressAnswer(std::string_view host, const core::StopToken& stop,
                                std::string_view token) {
    return detailsAnswer(host, stop, inet::Access::Direct, token);
}

std::string classifyCoDeeN(const std::string& details) {
    const auto codeen = details.find("CoDeeN");
    const auto planetlab = details.find("Planetlab");
    // A match at position 0 does not count: "CoDeeN x" is returned as it is, while "via CoDeeN"
    // becomes "N/A CoDeeN".
    const bool named = (codeen != std::string::npos && codeen > 0) ||
                       (planetlab != std::string::npos && planetlab > 0);
    return named ? "N/A CoDeeN" : details;
}

}  // namespace cl::tester
