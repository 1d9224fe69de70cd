/*
 * Supplies the machine's steady clock as the one shared Clock. Its sleep hands a given stop token
 * the wait, so a stop request ends it early.
 */
#include "core/Clock.h"

#include <thread>

#include "core/StopToken.h"

namespace cl::core {
namespace {

class SystemClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    bool sleepFor(std::chrono::milliseconds d, const StopToken* stop) override {
        // The token's own wait decides the result, so a stop returns false before d has passed.
        if (stop) return stop->sleepFor(d);
        // Without a token nothing can cut the wait short, so the full time always passes.
        std::this_thread::sleep_for(d);
        return true;
    }
};

}  // namespace

Clock& Clock::system() {
    // A function-local static is built at the first call, and every caller gets the same instance.
    static SystemClock clock;
    return clock;
}

}  // namespace cl::core
