// The automatic-mode service's work: it serves browser proxy connections on 127.0.0.1 at
// LocalPort through the relay, forwarding to a proxy that passed its test (UpstreamChoice).
// Candidates are tested all at once; the first that passes is served at once (Ready 1; 0 at
// the service's start and end), the others are still tested behind it, and one of them
// replaces it only when clearly better or when the proxy in use fails its check (every
// AutomaticCheckPeriod seconds, bounded as a whole). The proxy in use goes to AutomaticProxy
// and its exit address to AutomaticExit. Each step is logged to run/clservice.log as it
// happens (each refused proxy with its reason) and published to run/clservice.progress for
// the pages; the verdicts are kept in run/clservice.verdicts for the next start.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/ServiceProgress.h"
#include "core/StopToken.h"
#include "services/clservice/UpstreamChoice.h"

namespace cl::relay {
class LocalProxyRelay;
}

namespace cl::clservice {

inline constexpr const char* kLogFile = "clservice.log";  // in the prefix's run/ folder

class AutomaticService {
  public:
    explicit AutomaticService(ChoiceOptions options = {},
                              core::Clock& clock = core::Clock::system());

    // Runs until stop is requested; Ready is 0 when it returns.
    void run(const core::StopToken& stop);

    // The log file (run/clservice.log).
    static std::string logPath();

  private:
    void startRound(const core::StopToken& stop);
    void take(const ProbeResult& result, relay::LocalProxyRelay& relay);
    void endRound();
    // Points the relay at choice (starting it when it does not run yet); false when it
    // cannot serve.
    bool serve(const ProbeResult& choice, relay::LocalProxyRelay& relay, const char* why);
    void checkInUse(relay::LocalProxyRelay& relay, const core::StopToken& stop);
    std::string failureReason() const;
    void publish();
    void log(const std::string& line);
    std::chrono::milliseconds checkPeriod() const;

    ChoiceOptions options_;
    core::Clock& clock_;
    std::string realAddress_;
    std::string unreachable_;    // why the maker's server could not be reached ("" when it could)
    std::string listUnfetched_;  // why the round's list fetch failed ("" when it did not)
    std::string avoidExit_;      // the previous run's exit: a restart is asked for another one
    Verdicts verdicts_;

    std::unique_ptr<ProbeRound> round_;
    std::vector<ProbeResult> passed_;  // of the current round, in the order they passed
    std::optional<ProbeResult> heldBack_;
    core::Clock::time_point heldSince_{};
    unsigned failures_[8] = {};  // by Failure kind, this round
    std::string notCarrying_;    // "<proxy>: <what it is>" of the last that carried nothing

    std::optional<ProbeResult> inUse_;  // the relay's upstream
    bool inUseFailed_ = false;
    core::Clock::time_point nextCheck_{};
    core::ServiceProgress progress_;
};

}  // namespace cl::clservice
