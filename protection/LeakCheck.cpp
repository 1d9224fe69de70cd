#include "protection/LeakCheck.h"

#include <algorithm>
#include <optional>

#include "browsercfg/MozillaFamily.h"
#include "browsercfg/WebRtcExposure.h"
#include "core/MakerServer.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "core/StopToken.h"
#include "core/TunewrightOrder.h"
#include "core/WorkerThread.h"
#include "platform/base/Text.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "proxylist/ProxyRecord.h"
#include "relay/ProxyAddress.h"
#include "tester/AddressCheck.h"
#include "tester/CarryCheck.h"
#include "tester/HttpSteps.h"

namespace cl::protection {
namespace {

constexpr const char* kTransparentWord = "transparent";
constexpr const char* kHidingWords[] = {"anonymous", "high-anonymous"};

// The address of an answer of the check; nullopt when there is none.
std::optional<std::string> addressVia(const std::string& proxy, const core::StopToken& stop) {
    const std::string answer = tester::addressCheckThrough(proxy, &stop);
    std::string a = answer == tester::kUnableToDetect ? std::string() : platform::trim(answer);
    if (a.empty()) return std::nullopt;
    return a;
}

// The judge's word on the exit: the speed page goes through the relay, so the server sees
// what the proxy passes on; the details are then asked directly (the connection in use
// points at the relay), so the server knows whose address to look for. The answer's last
// ":"-field is the judge's word. nullopt when there is no word to go by (the proxy did not
// carry the judge's request, the judge saw nothing): such a proxy is not called safe.
std::optional<bool> judgedTransparent(const std::string& exit, const std::string& relay,
                                      const core::StopToken& stop) {
    // The judge's word on this very request, by its token, not on an earlier one of the exit.
    const std::string token = tester::newToken();
    if (!tester::SpeedFetch(relay, stop, {}, token)) return std::nullopt;
    const std::string answer = platform::trim(tester::DirectAddressAnswer(exit, stop, token));
    const std::size_t colon = answer.rfind(':');
    if (stop.stopped() || colon == std::string::npos) return std::nullopt;
    const std::string word = answer.substr(colon + 1);
    if (word == kTransparentWord) return true;
    for (const char* hiding : kHidingWords)
        if (word == hiding) return false;
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The upstream the relay forwards to, as the settings name it.
std::string upstreamInUse() {
    if (core::RegDwordValue(core::settings::kUseProxyAutomatic).Get() == 1)
        return core::RegStringValue(core::settings::kAutomaticProxy).Get();
    return proxylist::addressOf(core::RegStringValue(core::settings::kProxyName).Get());
}

// The failed check's finding: what the upstream is when it connects but carries nothing,
// said as kLeakServerOutOfReach when it cannot reach a server on this machine's loopback; the
// bare kLeakCheckFailed otherwise (a dead proxy, or one that carries after all).
std::string failedCheckText(const core::StopToken& stop) {
    const std::string upstream = upstreamInUse();
    if (upstream.empty() || stop.stopped()) return kLeakCheckFailed;
    const tester::CarryResult carry = tester::checkCarrying(upstream, stop);
    if (carry.carried || stop.stopped() || carry.reason == tester::kNoConnectionReason)
        return kLeakCheckFailed;
    const auto address = relay::parseProxyAddress(upstream).address;
    if (carry.reason == core::loopbackServerReason(address ? address->host : ""))
        return platform::format(kLeakServerOutOfReach, upstream.c_str(), carry.reason.c_str());
    return std::string(kLeakCheckFailed) + " " + upstream + ": " + carry.reason;
}

// What Tunewright left exposed when protection went on, once its word has ended (or the wait
// is over), and what a user.js undoes at the browser's start.
std::string webRtcMention(core::Clock& clock, core::Clock::time_point began,
                          const core::StopToken& stop) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began);
    core::waitForBrowsersWords(clock, kBrowsersWordWait - std::min(waited, kBrowsersWordWait),
                               &stop);
    const std::string names = joined(browsercfg::webRtcExposed());
    std::string out = names.empty() ? std::string() : platform::format(kLeakWebRtc, names.c_str());
    for (const auto& file : browsercfg::userJsUndoingWebRtc())
        out += (out.empty() ? "" : " | ") + platform::format(kLeakWebRtcUserJs, file.c_str());
    return out;
}

}  // namespace

std::string desktopsText(const std::vector<std::string>& desktops) {
    std::string out;
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        if (i > 0) out += i + 1 == desktops.size() ? " and " : ", ";
        out += desktops[i] + "'s";
    }
    return out;
}

LeakReport checkForLeaks(const core::StopToken* stop, core::Clock& clock) {
    const core::StopToken never;
    const core::StopToken& token = stop ? *stop : never;
    const auto began = clock.now();
    LeakReport r;
    const unsigned port = core::RegDwordValue(core::settings::kLocalPort).Get();
    const std::string relay = "127.0.0.1:" + std::to_string(port);
    r.desktopsDirect = platform::desktopproxy::notPointedAt(relay);
    r.realAddress = addressVia({}, token).value_or("");
    const auto visible = addressVia(relay, token);
    if (!visible || token.stopped()) {
        r.verdict = LeakVerdict::CheckFailed;
        r.text = failedCheckText(token);
        r.webRtc = webRtcMention(clock, began, token);
        return r;
    }
    r.visibleAddress = *visible;
    if (!r.realAddress.empty() && r.realAddress == r.visibleAddress) {
        r.verdict = LeakVerdict::Leak;
        r.text = platform::format(kLeakLeak, r.visibleAddress.c_str());
    } else if (const auto transparent = judgedTransparent(r.visibleAddress, relay, token);
               !transparent || token.stopped()) {
        r.verdict = LeakVerdict::CheckFailed;
        r.text = kLeakJudgeFailed;
    } else if (*transparent) {
        r.verdict = LeakVerdict::Transparent;
        r.text = kLeakTransparent;
    } else {
        r.verdict = LeakVerdict::Ok;
        r.text = platform::format(kLeakOk, r.visibleAddress.c_str());
    }
    // Last: Tunewright's configure, started with the enable, has had the longest time (the
    // mention waits for its word).
    r.webRtc = webRtcMention(clock, began, token);
    // The relay hides the address, but what follows the desktop's settings does not use it,
    // nor a Chromium left direct (known once Tunewright's word has ended, as above).
    r.browsersDirect = browsercfg::proxyDirect();
    if (r.verdict == LeakVerdict::Ok && !r.desktopsDirect.empty()) {
        r.verdict = LeakVerdict::DesktopDirect;
        r.text = platform::format(kLeakDesktopDirect, desktopsText(r.desktopsDirect).c_str());
    } else if (r.verdict == LeakVerdict::Ok && !r.browsersDirect.empty()) {
        r.verdict = LeakVerdict::DesktopDirect;
        r.text = platform::format(kLeakChromiumDirect, joined(r.browsersDirect).c_str());
    }
    return r;
}

class LeakCheck::Task : public core::WorkerThread {
  public:
    explicit Task(Callback callback) : callback_(std::move(callback)) {}
    ~Task() override { Stop(); }

  protected:
    int Run(int) override {
        const LeakReport report = checkForLeaks(&stopToken());
        if (stopToken().stopped()) return 0;
        if (callback_) callback_(report);
        return 1;
    }

  private:
    Callback callback_;
};

LeakCheck::LeakCheck(Callback callback) : task_(std::make_unique<Task>(std::move(callback))) {}

LeakCheck::~LeakCheck() = default;

void LeakCheck::start() {
    task_->Stop();
    task_->Start();
}

void LeakCheck::stop() {
    task_->Stop();
}

bool LeakCheck::running() const {
    return task_->running();
}

}  // namespace cl::protection
