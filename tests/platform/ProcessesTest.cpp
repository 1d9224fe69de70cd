// Process rules against dummy browsers of the test's own (copies of sleep), never real ones.
#include "platform/processes/Processes.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/DummyProcess.h"
#include "tests/support/TempPrefix.h"

using namespace cl::platform;
using cl::test::DummyProcess;
using namespace std::chrono_literals;

namespace {

// Program names ignore case and a ".exe" ending. An executable matches by the same name or with
// "-esr" or "-bin" added, and some program names also accept other listed executables. Any other
// suffix, an empty program name or a bare ".exe" never matches.
TEST(ProcessNames, MatchTable) {
    struct Case {
        const char *exe, *program;
        bool match;
    } cases[] = {
        {"firefox", "firefox.exe", true},
        {"firefox-esr", "FIREFOX.EXE", true},
        {"Firefox-Bin", "firefox.exe", true},
        {"firefox", "firefox", true},
        {"firefox.exe", "firefox.exe", true},
        {"firefox-esr", "mozilla.exe", false},
        {"seamonkey", "mozilla.exe", true},
        {"mozilla-bin", "mozilla.exe", true},
        {"netscape-bin", "netscape.exe", true},
        {"navigator-bin", "Netscape.exe", true},
        {"opera", "opera.exe", true},
        {"opera-beta", "opera.exe", false},
        {"firefox-esr2", "firefox.exe", false},
        {"sleep", "sleep.exe", true},
        {"firefox", "", false},
        {"firefox", ".exe", false},
        {"firefox-esr", "firefox-esr.exe", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processNameMatches(c.exe, c.program), c.match) << c.exe << " ~ " << c.program;
}

class ProcessesTest : public cl::test::PrefixTest {
  protected:
    // The folder where DummyProcess places its renamed copies.
    std::string bin() const { return world_.dir() + "/bin"; }
};

// Polls up to 500 times at 10 ms, about five seconds, then checks once more, so a slow start or
// exit is not mistaken for a failure.
bool waitUntil(const std::function<bool()>& cond) {
    for (int i = 0; i < 500; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return cond();
}

TEST_F(ProcessesTest, SnapshotSeesOnlyTheTestsOwnDummies) {
    DummyProcess a(bin(), "firefox-esr");
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(waitUntil([&] { return IsProcessRunning("firefox.exe"); }));
    const auto snap = processSnapshot();
    // Exactly one entry is expected, so no process other than this test's dummy is reported.
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].pid, a.pid());
    EXPECT_EQ(snap[0].exeName, "firefox-esr");
    EXPECT_TRUE(IsProcessRunning("Firefox.EXE"));
    EXPECT_FALSE(IsProcessRunning("mozilla.exe"));
    EXPECT_FALSE(IsProcessRunning("opera.exe"));
    // A name with no running match returns false and leaves the dummy alive.
    EXPECT_FALSE(TerminateProcessByName("opera.exe"));
    EXPECT_FALSE(a.ended());
}

TEST_F(ProcessesTest, TerminateEndsTheFirstOnlyAndAtOnce) {
    DummyProcess first(bin(), "firefox-esr");
    DummyProcess second(bin(), "firefox-bin");
    DummyProcess opera(bin(), "opera");
    ASSERT_TRUE(first.started() && second.started() && opera.started());
    ASSERT_TRUE(waitUntil([] { return processSnapshot().size() == 3; }));
    // The first is the lowest pid (start order, unless the pids wrapped in between).
    DummyProcess& lo = first.pid() < second.pid() ? first : second;
    DummyProcess& hi = first.pid() < second.pid() ? second : first;

    EXPECT_TRUE(TerminateProcessByName("firefox.exe"));
    EXPECT_TRUE(lo.killed());  // SIGKILL: no chance to linger
    // The other match must still be alive 100 ms later, so a call ends one process only.
    EXPECT_FALSE(hi.ended(100ms));
    EXPECT_TRUE(IsProcessRunning("firefox.exe"));

    // Without ".exe" the name still matches the remaining dummy.
    EXPECT_TRUE(TerminateProcessByName("FIREFOX"));
    ASSERT_TRUE(waitUntil([] { return !IsProcessRunning("firefox.exe"); }));
    EXPECT_TRUE(hi.killed());
    // With no match left, termination reports false, and the unrelated dummy keeps running.
    EXPECT_FALSE(TerminateProcessByName("firefox.exe"));
    EXPECT_FALSE(opera.ended());
    EXPECT_TRUE(IsProcessRunning("opera.exe"));
}

// The dummy is killed, but until it is reaped it remains as a zombie; IsProcessRunning must stop
// counting it anyway.
TEST_F(ProcessesTest, KilledButUnreapedIsNotRunning) {
    DummyProcess n(bin(), "netscape-bin");
    ASSERT_TRUE(waitUntil([] { return IsProcessRunning("netscape.exe"); }));
    EXPECT_TRUE(TerminateProcessByName("netscape.exe"));
    // Still our unreaped child: a zombie must not count.
    EXPECT_TRUE(waitUntil([] { return !IsProcessRunning("netscape.exe"); }));
    EXPECT_TRUE(n.killed());
}

}  // namespace
