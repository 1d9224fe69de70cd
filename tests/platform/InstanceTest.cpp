/*
 * Checks the single-instance helpers against a fresh prefix for each test. A named mutex reports
 * whether some other holder, in this process or another, already had the name, and it stops
 * existing once every holder is gone, even a process that exits without clean-up. A window
 * registration lets findWindow and showWindow reach its callback by exact title only, and once
 * destroyed it leaves no "win-" entry in the run folder. The last test moves the prefix deep
 * enough that its paths outgrow a socket address and registers one title twice.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/base/Prefix.h"
#include "platform/base/UniqueFd.h"
#include "platform/instance/NamedMutex.h"
#include "platform/instance/WindowFinder.h"
#include "tests/support/TempPrefix.h"

namespace {

using cl::platform::NamedMutex;
using cl::platform::WindowRegistration;

class InstanceTest : public cl::test::PrefixTest {};

// All three holders are destroyed at the inner closing brace, so the later one sees no earlier
// holder; the name with a backslash is distinct and still usable.
TEST_F(InstanceTest, MutexExistsExactlyWhileSomeoneHoldsIt) {
    {
        NamedMutex first("AFX_Test_Mutex");
        ASSERT_TRUE(first.valid());
        EXPECT_FALSE(first.alreadyExisted());
        NamedMutex second("AFX_Test_Mutex");
        EXPECT_TRUE(second.alreadyExisted());
        NamedMutex other("AFX_Other\\Name");
        EXPECT_FALSE(other.alreadyExisted());
    }
    NamedMutex again("AFX_Test_Mutex");
    EXPECT_FALSE(again.alreadyExisted());
}

TEST_F(InstanceTest, MutexIsSeenFromAnotherProcessAndFreedWhenItDies) {
    // One pipe carries the child's answer up, the other releases it; wrapping all four ends in
    // UniqueFd closes them when the test leaves, even through a failed ASSERT.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const cl::platform::UniqueFd owned[] = {
        cl::platform::UniqueFd(toParent[0]), cl::platform::UniqueFd(toParent[1]),
        cl::platform::UniqueFd(toChild[0]), cl::platform::UniqueFd(toChild[1])};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child takes the mutex, reports whether it already existed, then blocks on the pipe so it
    // is still holding the mutex while the parent checks.
    if (pid == 0) {
        NamedMutex held("AFX_Cross");
        const char c = held.alreadyExisted() ? 'y' : 'n';
        (void)!::write(toParent[1], &c, 1);
        char wait;
        (void)!::read(toChild[0], &wait, 1);
        ::_exit(0);  // dies holding the mutex, without any clean-up
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'n');
    // A temporary holder in the parent sees the child's mutex as existing and is destroyed at the
    // end of the statement.
    EXPECT_TRUE(NamedMutex("AFX_Cross").alreadyExisted());
    (void)!::write(toChild[1], "x", 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_FALSE(NamedMutex("AFX_Cross").alreadyExisted());
}

TEST_F(InstanceTest, RegisteredWindowIsFoundAndShownByTitleOnly) {
    const std::string title = "Cloakline - Configure Internet Browsers";
    EXPECT_FALSE(cl::platform::findWindow(title));
    std::atomic<int> shown{0};
    {
        // The callback only counts, so the test can tell whether and how often showWindow reached
        // it.
        WindowRegistration window(title, [&] { ++shown; });
        ASSERT_TRUE(window.active());
        EXPECT_TRUE(cl::platform::findWindow(title));
        // A leading part of the title does not match; titles compare whole.
        EXPECT_FALSE(cl::platform::findWindow("Cloakline - Configure Internet"));
        EXPECT_EQ(shown.load(), 0);
        EXPECT_TRUE(cl::platform::showWindow(title));
        // The count is read right after the call, so the callback has run by the time showWindow
        // returns true.
        EXPECT_EQ(shown.load(), 1);
        EXPECT_FALSE(cl::platform::showWindow("Another title"));
    }
    EXPECT_FALSE(cl::platform::findWindow(title));
    EXPECT_FALSE(cl::platform::showWindow(title));
    // Nothing is left in run/ but the registry's own files.
    for (const auto& e : std::filesystem::directory_iterator(cl::platform::Prefix::runDir()))
        EXPECT_EQ(e.path().filename().string().find("win-"), std::string::npos);
}

TEST_F(InstanceTest, TwoWindowsOfOneTitleAndAVeryLongPrefix) {
    // A prefix deeper than a socket address can hold.
    const std::string deep = world_.dir() + "/" + std::string(60, 'a') + "/" + std::string(60, 'b');
    ::setenv("CLOAKLINE_PREFIX", deep.c_str(), 1);
    // reset makes Prefix read the new environment value; without it the earlier prefix would stay
    // in use.
    cl::platform::Prefix::reset();
    std::atomic<int> a{0}, b{0};
    auto first = std::make_unique<WindowRegistration>("Same", [&] { ++a; });
    WindowRegistration second("Same", [&] { ++b; });
    ASSERT_TRUE(first->active());
    ASSERT_TRUE(second.active());
    // With two registrations of one title, a show reaches exactly one of them.
    EXPECT_TRUE(cl::platform::showWindow("Same"));
    EXPECT_EQ(a + b, 1);
    first.reset();
    EXPECT_TRUE(cl::platform::showWindow("Same"));
    // If a took the first show (a=1, b=0), the second show can only reach b, giving b=1; if b took
    // it (a=0, b=1), b ends at 2.
    EXPECT_EQ(b.load(), a == 0 ? 2 : 1);
}

}  // namespace
