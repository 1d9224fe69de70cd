// The service's candidates and their ranking, apart from the network.
#include "services/clservice/UpstreamChoice.h"

#include <gtest/gtest.h>

#include "core/Installation.h"
#include "platform/base/AtomicFile.h"
#include "proxylist/ListFiles.h"
#include "tests/support/TempPrefix.h"

namespace cl::test {
namespace {

using clservice::ProbeResult;

// Builds a probe result marked as passed with the given exit address, bytes per second and connect
// time in ms. Every other field keeps ProbeResult's default.
ProbeResult passed(const std::string& proxy, const std::string& exit, double speed,
                   double connect) {
    ProbeResult r;
    r.proxy = proxy;
    r.passed = true;
    r.exitAddress = exit;
    r.bytesPerSec = speed;
    r.connectMs = connect;
    return r;
}

TEST(UpstreamChoiceTest, RankPrefersAnotherExitThenSpeedThenConnectTime) {
    ProbeResult dead;
    dead.proxy = "192.0.2.9:80";
    const std::vector<ProbeResult> results = {
        passed("192.0.2.1:80", "198.51.100.1", 900, 5),  // fastest, but the last exit
        dead,
        passed("192.0.2.2:80", "198.51.100.2", 500, 9),
        passed("192.0.2.3:80", "198.51.100.3", 500, 2),
        passed("192.0.2.4:80", "198.51.100.4", 100, 1),
    };
    std::vector<std::string> order;
    for (const auto& r : clservice::rank(results, "198.51.100.1"))
        order.push_back(r.proxy);
    EXPECT_EQ(order, (std::vector<std::string>{"192.0.2.3:80", "192.0.2.2:80", "192.0.2.4:80",
                                               "192.0.2.1:80"}));
    EXPECT_EQ(clservice::rank(results, "").front().proxy, "192.0.2.1:80");
}

TEST(UpstreamChoiceTest, CandidatesTestedListFirstThenAnonymousServerRecords) {
    TempPrefix world;
    ASSERT_TRUE(core::ensureInstalled());
    ASSERT_TRUE(proxylist::writeMyProxies(
        {{"192.0.2.1:8080", "Germany", "", ""}, {"192.0.2.2:3128", "France", "", ""}}));
    const std::string server =
        "192.0.2.10:80->Germany<br />\n"
        "192.0.2.11:80->Germany (anonymous)<br />\n"
        "192.0.2.2:3128->France (high-anonymous)<br />\n"
        "null:80->Nowhere<br />\n"
        "192.0.2.12:8080->Spain (high-anonymous) <supports POST><br />\n";
    // Both downloaded lists get the same text, yet no address appears twice in the candidates.
    ASSERT_TRUE(proxylist::writeDownloadedList(proxylist::kFullProxyDriverListFile, server));
    ASSERT_TRUE(proxylist::writeDownloadedList(proxylist::kCLWebsiteFile, server));
    EXPECT_EQ(clservice::gatherCandidates(10),
              (std::vector<std::string>{"192.0.2.1:8080", "192.0.2.2:3128", "192.0.2.11:80",
                                        "192.0.2.12:8080", "192.0.2.10:80"}));
    // The count caps the result: with 3, only the first three candidates are kept.
    EXPECT_EQ(clservice::gatherCandidates(3).size(), 3u);
}

TEST(UpstreamChoiceTest, VerdictsOfTheLastRunOrderTheNextAndAgeOut) {
    TempPrefix world;
    ASSERT_TRUE(core::ensureInstalled());
    ASSERT_TRUE(proxylist::writeMyProxies({{"192.0.2.1:80", "Germany", "", ""},
                                           {"192.0.2.2:80", "Germany", "", ""},
                                           {"192.0.2.3:80", "Germany", "", ""},
                                           {"192.0.2.4:80", "Germany", "", ""},
                                           {"192.0.2.5:80", "Germany", "", ""}}));
    // A fixed `now` keeps the ageing independent of the real clock.
    const std::time_t now = 1'800'000'000;
    clservice::Verdicts v;
    const auto note = [&](const char* proxy, bool pass, double speed, std::time_t when) {
        // A failing result starts from ProbeResult{}, so it is not passed. Its proxy and an
        // Unreachable kind are then set on it.
        ProbeResult r = pass ? passed(proxy, "198.51.100.9", speed, 1) : ProbeResult{};
        r.proxy = proxy;
        if (!pass) r.kind = clservice::Failure::Unreachable;
        clservice::noteVerdict(v, r, when);
    };
    note("192.0.2.1:80", false, 0, now);
    note("192.0.2.2:80", true, 100, now);
    note("192.0.2.4:80", true, 900, now - 10);
    note("192.0.2.5:80", false, 0, now - 2 * 3600);  // too old to count
    ASSERT_TRUE(clservice::saveVerdicts(v));

    const auto loaded = clservice::loadVerdicts(now);
    // Four verdicts were noted, but the one from two hours before `now` is dropped on load,
    // leaving 3.
    EXPECT_EQ(loaded.size(), 3u);
    // Passing proxies come first, fastest first: 900 for the one ending :4, then 100 for :2. The
    // unseen :3 and the :5 whose verdict aged out come next. The :1 seen failing comes last, and
    // it is the one cut when the count is 4.
    EXPECT_EQ(clservice::gatherCandidates(10, loaded),
              (std::vector<std::string>{"192.0.2.4:80", "192.0.2.2:80", "192.0.2.3:80",
                                        "192.0.2.5:80", "192.0.2.1:80"}));
    // Places go to those not seen failing first.
    EXPECT_EQ(clservice::gatherCandidates(4, loaded).back(), "192.0.2.5:80");
}

// A verdict file grown past an hour's worth is read only so far: what lies beyond, and the
// line the limit cuts, are skipped.
TEST(UpstreamChoiceTest, OnlyTheHeadOfAnOverlongVerdictFileIsRead) {
    TempPrefix world;
    ASSERT_TRUE(core::ensureInstalled());
    const std::time_t now = 1'800'000'000;
    const std::string first = "1800000000 192.0.2.1:80 pass 100\n";
    std::string text = first;
    while (text.size() < clservice::kVerdictFileMaxBytes - 10)
        text += "garbage that is no verdict at all\n";
    text.resize(clservice::kVerdictFileMaxBytes - 10);
    text += "\n1800000000 192.0.2.2:80 pass 1234567\n";  // cut at the limit
    text += "1800000000 192.0.2.3:80 pass 100\n";        // past it
    // Saving an empty set creates the verdict folder. The raw text is then written over the file
    // at verdictPath.
    ASSERT_TRUE(clservice::saveVerdicts({}));            // the folder
    ASSERT_TRUE(platform::writeFileAtomic(clservice::verdictPath(), text));
    const auto loaded = clservice::loadVerdicts(now);
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded.count("192.0.2.1:80"));
}

TEST(UpstreamChoiceTest, OnlyAClearlyBetterProxyReplacesTheOneInUse) {
    struct Row {
        double inUseSpeed;  // the proxy in use leaves from 198.51.100.1
        ProbeResult candidate;
        std::string avoidExit;
        bool better;
    };
    // The rows give the cases for replacing the proxy in use. A candidate 1.5 times as fast is not
    // enough, while one twice as fast is. At 100000 the proxy in use counts as fast enough even
    // against 900000. A slower candidate wins when the avoided exit is the in-use proxy's own. A
    // candidate nine times as fast loses when its own exit is the avoided one.
    const Row rows[] = {
        {1000, passed("192.0.2.2:80", "198.51.100.2", 1500, 1), "", false},      // not clearly
        {1000, passed("192.0.2.2:80", "198.51.100.2", 2000, 9), "", true},       // twice as fast
        {100000, passed("192.0.2.2:80", "198.51.100.2", 900000, 1), "", false},  // fast enough
        {1000, passed("192.0.2.2:80", "198.51.100.2", 100, 9), "198.51.100.1", true},  // new exit
        {1000, passed("192.0.2.2:80", "198.51.100.2", 9000, 1), "198.51.100.2", false},
    };
    for (const Row& r : rows) {
        const ProbeResult inUse = passed("192.0.2.1:80", "198.51.100.1", r.inUseSpeed, 5);
        // The streamed speeds and exit name the row that failed.
        EXPECT_EQ(clservice::clearlyBetter(r.candidate, inUse, r.avoidExit), r.better)
            << r.inUseSpeed << " " << r.candidate.bytesPerSec << " " << r.avoidExit;
    }
}

}  // namespace
}  // namespace cl::test
