#include "services/clservice/AutomaticService.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "relay/LocalProxyRelay.h"
#include "tester/ConnectTimer.h"

namespace cl::clservice {
namespace {

namespace settings = core::settings;

void writeDword(const char* path, std::uint32_t value) {
    core::RegDwordValue(path).Set(value);
}

void writeText(const char* path, const std::string& value) {
    core::RegStringValue(path).Set(value);
}

}  // namespace

AutomaticService::AutomaticService(ChoiceOptions options, core::Clock& clock)
    : options_(options), clock_(clock) {}

std::string AutomaticService::logPath() {
    return platform::Prefix::runDir() + "/" + kLogFile;
}

void AutomaticService::log(const std::string& line) {
    std::error_code ec;
    std::filesystem::create_directories(platform::Prefix::runDir(), ec);
    platform::UniqueFd fd(
        ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string text = std::string(stamp) + " " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd.get(), text.data(), text.size());
}

std::chrono::milliseconds AutomaticService::checkPeriod() const {
    const unsigned s = core::RegDwordValue(settings::kAutomaticCheckPeriod).Get();
    return std::chrono::seconds(std::max(1u, s));
}

void AutomaticService::choose(const core::StopToken& stop) {
    refreshServerListsIfOld(stop);
    const auto candidates = gatherCandidates(options_.maxCandidates);
    const auto results = probeAll(candidates, realAddress_, stop, options_);
    tested_ = results.size();
    ranking_ = rank(results, core::RegStringValue(settings::kAutomaticExit).Get());
    current_ = 0;
    if (ranking_.empty() && !stop.stopped())
        log(platform::format("no proxy passed (%zu tested)", tested_));
}

void AutomaticService::use(const ProbeResult& choice, const std::string& why) {
    inUse_ = choice.proxy;
    writeText(settings::kAutomaticProxy, choice.proxy);
    writeText(settings::kAutomaticExit, choice.exitAddress);
    log(platform::format(
        "%s %s (exit %s, %s, %s, %s; %zu of %zu passed)", why.c_str(), choice.proxy.c_str(),
        choice.exitAddress.c_str(), choice.details.c_str(), speedText(choice.bytesPerSec).c_str(),
        tester::responseTimeText(choice.connectMs).c_str(), ranking_.size(), tested_));
}

bool AutomaticService::switchToNext(relay::LocalProxyRelay& relay, const core::StopToken& stop) {
    for (std::size_t i = current_ + 1; i < ranking_.size() && !stop.stopped(); ++i) {
        const ProbeResult r = probeProxy(ranking_[i].proxy, realAddress_, stop);
        if (!r.passed) continue;
        current_ = i;
        ranking_[i] = r;
        const auto address = tester::splitProxy(r.proxy);
        relay.SetUpstream(address.host, address.port);
        use(r, "switched to");
        return true;
    }
    return false;
}

void AutomaticService::run(const core::StopToken& stop) {
    writeDword(settings::kReady, 0);
    writeText(settings::kAutomaticProxy, "");
    relay::LocalProxyRelay relay;
    realAddress_ = directAddress(stop);
    choose(stop);

    while (!stop.stopped()) {
        if (!relay.IsRunning()) {
            if (!ranking_.empty()) {
                const unsigned port = core::RegDwordValue(settings::kLocalPort).Get();
                const auto address = tester::splitProxy(ranking_[current_].proxy);
                if (port >= 1 && port <= 65535 &&
                    relay.Start(static_cast<std::uint16_t>(port), address.host, address.port)) {
                    use(ranking_[current_], "chose");
                    writeDword(settings::kReady, 1);
                } else {
                    log(platform::format("cannot serve on 127.0.0.1:%u (error %d)", port,
                                         relay.lastError()));
                }
            }
            if (!relay.IsRunning()) {
                if (!clock_.sleepFor(checkPeriod(), &stop)) break;
                choose(stop);
                continue;
            }
        }

        if (!clock_.sleepFor(checkPeriod(), &stop)) break;
        const ProbeResult check = probeProxy(inUse_, realAddress_, stop);
        if (stop.stopped()) break;
        if (check.passed) continue;
        log(platform::format("%s failed (%s)", inUse_.c_str(), check.failure.c_str()));
        if (switchToNext(relay, stop)) continue;
        choose(stop);
        // Nothing passes now: keep forwarding to the proxy in use; the next check looks again.
        if (ranking_.empty()) continue;
        const auto address = tester::splitProxy(ranking_[0].proxy);
        relay.SetUpstream(address.host, address.port);
        use(ranking_[0], "switched to");
    }

    writeDword(settings::kReady, 0);
    relay.Stop();
    writeText(settings::kAutomaticProxy, "");
}

}  // namespace cl::clservice
