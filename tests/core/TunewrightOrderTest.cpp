// The turn of Tunewright's words under a holder that does not let go (its warning dialog stays
// open): the wait for the turn is bounded on the clock, the word that waited it out runs, and
// the record of the last word that took effect never goes back to an earlier number.
#include "core/TunewrightOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "tests/support/ManualClock.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

using core::WordScope;
using core::WordTurn;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kWait = 30s;

class TunewrightOrderTest : public PrefixTest {
  protected:
    // A turn taken on another thread, on the manual clock.
    std::future<std::unique_ptr<WordTurn>> takeLater(std::uint64_t ticket, WordScope scope) {
        return std::async(std::launch::async, [this, ticket, scope] {
            return std::make_unique<WordTurn>(ticket, scope, kWait, clock_);
        });
    }
    ManualClock clock_;
};

TEST_F(TunewrightOrderTest, AWordKeptWaitingPastTheBoundRunsAndTheHolderStandsDown) {
    auto holder = std::make_unique<WordTurn>(1, WordScope::Browsers, kWait);
    ASSERT_FALSE(holder->waitedOut());

    auto later = takeLater(2, WordScope::Browsers);
    clock_.waitForSleepers(1);
    clock_.advance(kWait - core::kTurnPoll);
    clock_.waitForSleepers(1);
    EXPECT_EQ(later.wait_for(0s), std::future_status::timeout) << "still within the bound";
    clock_.advance(core::kTurnPoll);
    const auto turn = later.get();
    EXPECT_TRUE(turn->waitedOut());
    EXPECT_FALSE(turn->superseded());
    turn->done();

    // The holder, back from its dialog, sees the later word; its own end keeps that number.
    EXPECT_TRUE(holder->superseded());
    holder->done();
    holder.reset();
    EXPECT_TRUE(WordTurn(1, WordScope::InternetExplorer, kWait).superseded());
    EXPECT_TRUE(WordTurn(1, WordScope::Browsers, kWait).superseded());
    EXPECT_FALSE(WordTurn(3, WordScope::Browsers, kWait).superseded());
}

TEST_F(TunewrightOrderTest, TheTurnComesWhenTheHolderEnds) {
    auto holder = std::make_unique<WordTurn>(1, WordScope::InternetExplorer, kWait);
    auto later = takeLater(2, WordScope::InternetExplorer);
    clock_.waitForSleepers(1);
    holder.reset();
    clock_.advance(core::kTurnPoll);
    const auto turn = later.get();
    EXPECT_FALSE(turn->waitedOut());
    EXPECT_FALSE(turn->superseded());
}

}  // namespace
}  // namespace cl::test
