#include "protection/LeakCheck.h"

#include <chrono>
#include <optional>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "core/StopToken.h"
#include "core/WorkerThread.h"
#include "platform/base/Text.h"
#include "platform/inet/Inet.h"
#include "platform/inet/MakerServer.h"
#include "tester/AddressCheck.h"

namespace cl::protection {
namespace {

namespace inet = platform::inet;

constexpr unsigned kDefaultLocalPort = 8080;
constexpr const char* kJudgedPage = "/services/whatismyip/wip.php";
constexpr const char* kDetailsPage = "/services/whatismyip/wip2.php?ip=";
constexpr const char* kTransparentWord = "transparent";
// A check that hangs must not keep the report from the page for a minute.
constexpr std::chrono::milliseconds kTimeout{20000};
constexpr std::size_t kMaxBody = 1 << 20;

// The body of a 2xx answer to a GET of the maker's page, directly or through the proxy.
std::optional<std::string> get(const std::string& path, const std::string& proxy,
                               const core::StopToken* stop) {
    const auto url = inet::crackUrl(inet::makerUrl(path));
    if (!url) return std::nullopt;
    inet::Session session(tester::kAddressCheckUserAgent,
                          proxy.empty() ? inet::Access::Direct : inet::Access::Proxy, proxy);
    session.setConnectTimeout(kTimeout);
    session.setSendTimeout(kTimeout);
    session.setReceiveTimeout(kTimeout);
    auto signal = std::make_shared<inet::AbortSignal>();
    session.setAbortSignal(signal);
    core::StopToken::Hook hook;
    if (stop) hook = stop->onStop([signal] { signal->abort(); });
    inet::Connection connection(session, url->host, url->port);
    inet::Request request(connection, "GET", url->path);
    if (!request.send() || request.statusCode() < 200 || request.statusCode() > 299)
        return std::nullopt;
    auto body = request.read(kMaxBody);
    if (!body) return std::nullopt;
    return body;
}

std::optional<std::string> address(const std::string& proxy, const core::StopToken* stop) {
    auto body = get(tester::kAddressCheckPath, proxy, stop);
    if (!body) return std::nullopt;
    std::string a = platform::trim(*body);
    if (a.empty()) return std::nullopt;
    return a;
}

// The judge's word on the exit: the speed page goes through the relay, so the server sees
// what the proxy passes on; the details are then asked directly, so the server knows whose
// address to look for. The last ':' field of the details answer is the anonymity word.
bool judgedTransparent(const std::string& exit, const std::string& relay,
                       const core::StopToken* stop) {
    if (!get(kJudgedPage, relay, stop)) return false;
    const auto details = get(kDetailsPage + exit, {}, stop);
    if (!details) return false;
    const std::string text = platform::trim(*details);
    const std::size_t colon = text.rfind(':');
    return colon != std::string::npos && text.substr(colon + 1) == kTransparentWord;
}

}  // namespace

LeakReport checkForLeaks(const core::StopToken* stop) {
    LeakReport r;
    const unsigned port = core::RegDwordValue(core::settings::kLocalPort, kDefaultLocalPort).Get();
    const std::string relay = "127.0.0.1:" + std::to_string(port);
    r.realAddress = address({}, stop).value_or("");
    const auto visible = address(relay, stop);
    if (!visible || (stop && stop->stopped())) {
        r.verdict = LeakVerdict::CheckFailed;
        r.text = kLeakCheckFailed;
        return r;
    }
    r.visibleAddress = *visible;
    if (!r.realAddress.empty() && r.realAddress == r.visibleAddress) {
        r.verdict = LeakVerdict::Leak;
        r.text = platform::format(kLeakLeak, r.visibleAddress.c_str());
    } else if (judgedTransparent(r.visibleAddress, relay, stop)) {
        r.verdict = LeakVerdict::Transparent;
        r.text = kLeakTransparent;
    } else {
        r.verdict = LeakVerdict::Ok;
        r.text = platform::format(kLeakOk, r.visibleAddress.c_str());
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
