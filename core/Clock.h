// Time behind an interface, so a timer of a background task (the automatic cleaning, the
// automatic mode's wait for the service, clservice's re-checks of its proxy) can be driven by
// a test without sleeping. Such code takes a Clock defaulting to Clock::system(); tests pass
// tests/support/ManualClock.
#pragma once

#include <chrono>

namespace cl::core {

class StopToken;

class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Waits d, or less when stop (if given) is requested; true when the full time passed.
    virtual bool sleepFor(std::chrono::milliseconds d, const StopToken* stop = nullptr) = 0;

    // The steady clock of the machine.
    static Clock& system();
};

}  // namespace cl::core
