// The automatic-mode service's work: it serves browser proxy connections on 127.0.0.1 at
// LocalPort through the relay, forwarding to the best proxy it found (UpstreamChoice), sets
// Ready to 1 once it serves (0 at its start and end), writes the proxy in use to
// AutomaticProxy and its exit address to AutomaticExit, checks the proxy in use every
// AutomaticCheckPeriod seconds and moves to the next best one when it fails. One line per
// choice goes to run/clservice.log.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/Clock.h"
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
    // A new ranking from scratch (lists refreshed when old). Empty when no proxy passed.
    void choose(const core::StopToken& stop);
    // Moves the relay to the first proxy of the ranking after the one in use that still passes.
    bool switchToNext(relay::LocalProxyRelay& relay, const core::StopToken& stop);
    void use(const ProbeResult& choice, const std::string& why);
    void log(const std::string& line);
    std::chrono::milliseconds checkPeriod() const;

    ChoiceOptions options_;
    core::Clock& clock_;
    std::string realAddress_;
    std::vector<ProbeResult> ranking_;
    std::string inUse_;  // the relay's upstream
    std::size_t current_ = 0;
    std::size_t tested_ = 0;
};

}  // namespace cl::clservice
