// What the automatic-mode service is doing, published for the pages and the tray: a small
// text file in the prefix's run/ folder, replaced whole at each step, so a reader never sees
// half of it and a service that ended leaves its last word behind.
#pragma once

#include <optional>
#include <string>

namespace cl::core {

inline constexpr const char* kServiceProgressFile = "clservice.progress";  // in run/

struct ServiceProgress {
    enum class Phase {
        Starting,  // looking up our own address, gathering candidates
        Testing,   // candidates under test, nothing served yet
        Serving,   // Ready: browsers are served through inUse
        Failed,    // nothing could be served; reason says why
        Stopped,   // the service ended
    };
    Phase phase = Phase::Starting;
    unsigned total = 0;   // candidates in this round
    unsigned tested = 0;  // candidates whose test ended
    unsigned passed = 0;
    std::string trying;  // "host:port" under test, when one stands out
    std::string inUse;   // "host:port" served
    std::string exit;    // the address web sites see through inUse
    std::string reason;  // one sentence: why it failed, or why it moved on

    bool operator==(const ServiceProgress&) const = default;
};

// run/clservice.progress of the current prefix.
std::string serviceProgressPath();
// Replaces the file; false when it cannot be written.
bool writeServiceProgress(const ServiceProgress& progress);
// The last published state; nullopt when there is none or it cannot be read.
std::optional<ServiceProgress> readServiceProgress();

// The file's text and back (one "key=value" line each; unknown keys are ignored).
std::string formatServiceProgress(const ServiceProgress& progress);
std::optional<ServiceProgress> parseServiceProgress(const std::string& text);

}  // namespace cl::core
