#include "services/clservice/AutomaticService.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "core/MakerServer.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/RunFile.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "proxylist/ProxyPasswords.h"
#include "relay/LocalProxyRelay.h"
#include "tester/ConnectTimer.h"
#include "tester/HttpSteps.h"

namespace cl::clservice {
namespace {

namespace settings = core::settings;
using Phase = core::ServiceProgress::Phase;
using std::chrono::milliseconds;

// How long a round's result wait lasts at most, so a held-back proxy's grace and the check
// of the proxy in use come in time.
constexpr milliseconds kRoundTick{250};

// The service's state values are written only when they change (an absent one counts as 0 or
// ""), so a round that changes nothing wakes no reader.
void setIfChanged(const char* path, std::uint32_t value) {
    core::RegDwordValue(path).Set(value);
}

void setIfChanged(const char* path, const std::string& value) {
    core::RegStringValue(path).Set(value);
}

std::size_t kindIndex(Failure kind) {
    return static_cast<std::size_t>(kind);
}

}  // namespace

AutomaticService::AutomaticService(ChoiceOptions options, core::Clock& clock)
    : options_(options), clock_(clock) {}

std::string AutomaticService::logPath() {
    return platform::RunFile::path(kLogFile);
}

void AutomaticService::log(const std::string& line) {
    // Never through a link, never a FIFO: the log is ours alone.
    const platform::UniqueFd fd = platform::RunFile::open(kLogFile, O_WRONLY | O_CREAT | O_APPEND);
    if (!fd) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string text = std::string(stamp) + " " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd.get(), text.data(), text.size());
}

void AutomaticService::publish() {
    progress_.trying = round_ ? round_->trying() : std::string();
    core::writeServiceProgress(progress_);
}

milliseconds AutomaticService::checkPeriod() const {
    const unsigned s = core::RegDwordValue(settings::kAutomaticCheckPeriod).Get();
    return std::chrono::seconds(std::max(1u, s));
}

void AutomaticService::startRound(const core::StopToken& stop) {
    std::string why;
    if (refreshServerListsIfOld(stop, &why))
        log("fetched the proxy list from the maker's server");
    else if (!why.empty() && !stop.stopped())
        log("cannot fetch the proxy list from the maker's server at " + core::makerServer() + ": " +
            why);
    verdicts_ = loadVerdicts(std::time(nullptr));
    const auto candidates = gatherCandidates(options_.maxCandidates, verdicts_);
    passed_.clear();
    heldBack_.reset();
    notCarrying_.clear();
    std::fill(std::begin(failures_), std::end(failures_), 0u);
    round_ = std::make_unique<ProbeRound>(candidates, realAddress_, stop, options_.workers);
    log(platform::format("testing %zu proxies", candidates.size()));
    progress_.total = static_cast<unsigned>(candidates.size());
    progress_.tested = progress_.passed = 0;
    if (!inUse_) {
        progress_.phase = Phase::Testing;
        progress_.reason.clear();
    }
    publish();
}

bool AutomaticService::serve(const ProbeResult& choice, relay::LocalProxyRelay& relay,
                             const char* why) {
    // Its kind and user as listed, its password from the keyring.
    const relay::ProxyAddress address = proxylist::withPassword(choice.proxy);
    if (relay.IsRunning()) {
        relay.SetUpstream(address);
    } else {
        const unsigned port = core::RegDwordValue(settings::kLocalPort).Get();
        if (port < 1 || port > 65535 || !relay.Start(static_cast<std::uint16_t>(port), address)) {
            const int err = relay.lastError();
            const std::string reason =
                port < 1 || port > 65535
                    ? platform::format("cannot serve: LocalPort %u is no port", port)
                    : platform::format("cannot serve on 127.0.0.1:%u: %s", port,
                                       err ? std::strerror(err) : "the relay did not start");
            log(reason);
            progress_.reason = reason;
            publish();
            return false;
        }
    }
    const bool moved = inUse_.has_value();
    inUse_ = choice;
    inUseFailed_ = false;
    nextCheck_ = clock_.now() + checkPeriod();  // it has just passed its test
    setIfChanged(settings::kAutomaticProxy, choice.proxy);
    setIfChanged(settings::kAutomaticExit, choice.exitAddress);
    log(platform::format(
        "%s %s (exit %s, %s, %s, %s; %u of %u tested passed)", why, choice.proxy.c_str(),
        choice.exitAddress.c_str(), choice.details.c_str(), speedText(choice.bytesPerSec).c_str(),
        tester::responseTimeText(choice.connectMs).c_str(), progress_.passed, progress_.tested));
    // A move keeps its reason (set by the caller) for the pages; a first choice has none.
    if (!moved) progress_.reason.clear();
    progress_.phase = Phase::Serving;
    progress_.inUse = choice.proxy;
    progress_.exit = choice.exitAddress;
    publish();
    // Last: whoever sees Ready finds the proxy, its exit and the progress in place.
    setIfChanged(settings::kReady, 1);
    return true;
}

void AutomaticService::take(const ProbeResult& r, relay::LocalProxyRelay& relay) {
    noteVerdict(verdicts_, r, std::time(nullptr));
    if (r.kind == Failure::Stopped) return;
    ++progress_.tested;
    if (!r.passed) {
        ++failures_[kindIndex(r.kind)];
        if (r.kind == Failure::NotCarrying) notCarrying_ = r.proxy + ": " + r.failure;
        log("refused " + r.proxy + ": " + r.failure);
        publish();
        return;
    }
    ++progress_.passed;
    passed_.push_back(r);
    log(platform::format("passed %s (exit %s, %s, %s, %s)", r.proxy.c_str(), r.exitAddress.c_str(),
                         r.details.c_str(), speedText(r.bytesPerSec).c_str(),
                         tester::responseTimeText(r.connectMs).c_str()));
    saveVerdicts(verdicts_);
    if (!inUse_) {
        // One that refuses HTTPS is held back like the address to leave: served only when
        // nothing better came.
        if ((r.exitAddress != avoidExit_ || avoidExit_.empty()) && !r.httpsRefused) {
            if (serve(r, relay, "chose")) heldBack_.reset();
        } else if (!heldBack_ || (heldBack_->httpsRefused && !r.httpsRefused)) {
            heldBack_ = r;  // the address the user asked to leave: only when nothing else comes
            heldSince_ = clock_.now();
        }
    } else if (inUseFailed_ || clearlyBetter(r, *inUse_, avoidExit_)) {
        if (!inUseFailed_) progress_.reason = r.proxy + " is clearly better than " + inUse_->proxy;
        serve(r, relay, "switched to");
    }
    publish();
}

std::string AutomaticService::failureReason() const {
    if (progress_.total == 0) return "no proxy passed: the proxy lists hold no proxy to test";
    if (!unreachable_.empty())
        return "no proxy passed: the maker's server at " + core::makerServer() +
               " cannot be reached (" + unreachable_ + ")";
    struct Kind {
        Failure kind;
        const char* all;   // every tested proxy failed so
        const char* some;  // "%u ..." in a list
    };
    static constexpr Kind kKinds[] = {
        {Failure::Unreachable, "every proxy refused the connection or did not take it in time",
         "%u unreachable"},
        {Failure::TimedOut, "every proxy was too slow to answer", "%u too slow"},
        {Failure::NoAnswer, "no proxy brought the maker's pages", "%u without the maker's pages"},
        {Failure::NotCarrying, nullptr, "%u carrying nothing"},
        {Failure::Transparent, "every proxy was transparent", "%u transparent"},
        {Failure::OwnAddress, "every exit was your own address", "%u showing your own address"},
    };
    std::vector<std::string> parts;
    for (const auto& k : kKinds) {
        const unsigned n = failures_[kindIndex(k.kind)];
        if (n == 0) continue;
        // What the classifier said of it: of the only one, or of the last one.
        if (n == progress_.tested && !k.all)
            return "no proxy passed: " + (n == 1 ? notCarrying_
                                                 : platform::format("none of %u carries the "
                                                                    "maker's pages (",
                                                                    n) +
                                                       notCarrying_ + ")");
        if (n == progress_.tested) return std::string("no proxy passed: ") + k.all;
        parts.push_back(platform::format(k.some, n));
    }
    std::string text = platform::format("no proxy passed of %u tested", progress_.tested);
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? ": " : ", ") + parts[i];
    if (failures_[kindIndex(Failure::NotCarrying)] > 0) text += " (" + notCarrying_ + ")";
    return text;
}

void AutomaticService::endRound() {
    round_.reset();
    saveVerdicts(verdicts_);
    if (!passed_.empty() && inUse_) {
        log(platform::format("tested %u proxies, %u passed", progress_.tested, progress_.passed));
        publish();
        return;
    }
    // Passed but not served: the reason is already the relay's.
    const std::string reason = passed_.empty() ? failureReason() : progress_.reason;
    if (passed_.empty()) log(reason);
    // While a proxy is still served (one that failed its check) the service keeps serving it.
    if (!inUse_) progress_.phase = Phase::Failed;
    progress_.reason = reason;
    publish();
}

void AutomaticService::checkInUse(relay::LocalProxyRelay& relay, const core::StopToken& stop) {
    // The whole check is bounded: a proxy that trickles is failed over like a dead one.
    const ProbeResult check = probeProxy(inUse_->proxy, realAddress_, stop, tester::httpTimeout());
    if (stop.stopped()) return;
    if (check.passed) {
        inUse_->bytesPerSec = check.bytesPerSec;
        return;
    }
    log(inUse_->proxy + " failed its check: " + check.failure);
    progress_.reason = inUse_->proxy + " failed its check: " + check.failure;
    // The best of the others that passed still passes: move there at once.
    for (const auto& candidate : rank(passed_, avoidExit_)) {
        if (candidate.proxy == inUse_->proxy) continue;
        const ProbeResult again =
            probeProxy(candidate.proxy, realAddress_, stop, tester::httpTimeout());
        if (stop.stopped()) return;
        if (again.passed && serve(again, relay, "switched to")) return;
    }
    // Nothing at hand: keep forwarding to the proxy in use while a new round looks; its first
    // proxy to pass replaces it.
    inUseFailed_ = true;
    if (!round_) startRound(stop);
    publish();
}

void AutomaticService::run(const core::StopToken& stop) {
    setIfChanged(settings::kReady, 0);
    avoidExit_ = core::RegStringValue(settings::kAutomaticExit).Get();
    setIfChanged(settings::kAutomaticProxy, "");
    progress_ = {};
    publish();
    log("started");
    relay::LocalProxyRelay relay;

    realAddress_ = directAddress(stop, &unreachable_);
    if (!realAddress_.empty()) unreachable_.clear();
    if (!unreachable_.empty() && !stop.stopped())
        log("cannot reach the maker's server at " + core::makerServer() + ": " + unreachable_);
    startRound(stop);
    nextCheck_ = clock_.now() + checkPeriod();

    while (!stop.stopped()) {
        if (round_) {
            if (auto r = round_->next(kRoundTick)) take(*r, relay);
            if (!inUse_ && heldBack_ &&
                (round_->finished() || clock_.now() - heldSince_ >= options_.grace)) {
                serve(*heldBack_, relay, "chose");
                heldBack_.reset();  // not served (the port is taken): retried with the others
            }
            if (round_->finished()) endRound();
        } else if (!inUse_) {
            // Nothing served: after a pause, a proxy that passed but could not be served (the
            // port was taken) is tried again, else a new round, the maker's server asked again.
            if (!clock_.sleepFor(checkPeriod(), &stop)) break;
            const auto ranked = rank(passed_, avoidExit_);
            if (!ranked.empty() && serve(ranked.front(), relay, "chose")) continue;
            if (!ranked.empty()) continue;
            if (realAddress_.empty()) {
                realAddress_ = directAddress(stop, &unreachable_);
                if (!realAddress_.empty()) unreachable_.clear();
            }
            startRound(stop);
            continue;
        } else {
            const auto wait = std::chrono::duration_cast<milliseconds>(nextCheck_ - clock_.now());
            if (wait.count() > 0 && !clock_.sleepFor(wait, &stop)) break;
        }
        if (inUse_ && relay.IsRunning() && clock_.now() >= nextCheck_) {
            checkInUse(relay, stop);
            nextCheck_ = clock_.now() + checkPeriod();
        }
    }

    round_.reset();
    setIfChanged(settings::kReady, 0);
    relay.Stop();
    setIfChanged(settings::kAutomaticProxy, "");
    saveVerdicts(verdicts_);
    progress_.phase = Phase::Stopped;
    progress_.trying.clear();
    publish();
    log("stopped");
}

}  // namespace cl::clservice
