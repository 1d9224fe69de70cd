// The Proxy Driver model with workers of the test's own: fills, checklist, thread count,
// the hand-out under concurrency, Pause/Resume row arithmetic, Stop, Save List, the
// unsaved-results rule and sorting. The real DriverTestTask runs in the live tests.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "tester/DriverLists.h"
#include "tester/ProxyDriverModel.h"
#include "tests/support/TempPrefix.h"
#include "tests/tester/ScriptedWorker.h"

namespace cl::tester {
namespace {
using namespace std::chrono_literals;
namespace settings = core::settings;

using test::ScriptedWorker;
using test::WorkerMode;

class DriverModelTest : public test::PrefixTest {
  protected:
    DriverModelTest() {
        appDir_ = world_.prefix() + "/app/";
        core::RegStringValue(settings::kAppPath).Set(appDir_);
    }
    void writeApp(const char* name, const std::string& text) {
        ASSERT_TRUE(platform::writeFileAtomic(appDir_ + name, text));
    }
    std::string readApp(const char* name) {
        return platform::readFile(appDir_ + name).value_or("<missing>");
    }
    std::unique_ptr<ProxyDriverModel> makeModel() {
        ProxyDriverModel::Hooks h;
        h.message = [this](const std::string& m) { messages_.push_back(m); };
        h.askUnsaved = [this](const std::string& m) {
            messages_.push_back(m);
            return answer_;
        };
        h.tunewright = [this](const char* w) {
            std::lock_guard lock(wordsMutex_);
            words_.push_back(w);
        };
        h.makeWorker = ScriptedWorker::factory(shared_);  // staggered ten times quicker
        auto m = std::make_unique<ProxyDriverModel>(std::move(h));
        return m;
    }
    // An own list of n proxies "10.0.0.i:p" with port p cycling 1, 2, 3.
    std::unique_ptr<ProxyDriverModel> ownList(int n, int threads) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "10.0.0." + std::to_string(i) + ":" + std::to_string(1 + i % 3) + "\r\n";
        writeApp(kCustomProxyFile, text);
        auto m = makeModel();
        m->create();
        m->useOwnList();
        m->setThreadCount(threads);
        return m;
    }
    // Bounded; the caller asserts the result.
    [[nodiscard]] static bool waitFor(const std::function<bool()>& cond) {
        for (int i = 0; i < 1000 && !cond(); ++i)
            std::this_thread::sleep_for(5ms);
        return cond();
    }
    static int countStatus(const ProxyDriverModel& m, const char* status) {
        const auto rows = m.rows();
        return static_cast<int>(std::count_if(
            rows.begin(), rows.end(), [&](const DriverRow& r) { return r[kStatus] == status; }));
    }

    std::string appDir_;
    test::WorkerScript shared_;
    std::vector<std::string> messages_;
    UnsavedAnswer answer_;
    std::mutex wordsMutex_;
    std::vector<std::string> words_;
};

constexpr const char* kFullList =
    "10.1.0.1:80->Germany (anonymous) <supports POST><br />\r\n"
    "10.1.0.2:80->Germany<br />10.1.0.3:8080->Brazil (high-anonymous)<br />\r\n"
    "10.1.0.4:80->null<br />\r\n"
    "10.1.0.5:3128->Japan <supports POST><br />trailing text";

TEST_F(DriverModelTest, CreationFillsFromTheSavedListAndBuildsTheChecklist) {
    writeApp(kFullProxyDriverListFile, kFullList);
    writeApp(kProxyDriverFile,
             "10.2.0.1:80->France (anonymous) <supports POST><br />\r\n"
             "10.2.0.2:80->N / A<br />\r\n\r\n10.2.0.3:80->null<br />\r\n");
    auto m = makeModel();
    m->create();
    const auto rows = m->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (DriverRow{"0", "10.2.0.1:80", "France (anonymous) <supports POST>",
                                  "Not Tested", "", kNA, kNA, kNA, kNA}));
    EXPECT_EQ(rows[1][kDetails], "N / A");
    std::vector<std::string> texts;
    for (const auto& e : m->checklist())
        texts.push_back(e.text);
    // Server keys cut after marker and tag; saved keys after the marker only.
    EXPECT_EQ(texts, (std::vector<std::string>{"Check all", "Brazil ", "Germany", "Germany ",
                                               "Japan", "France (anonymous)", "N / A"}));
}

TEST_F(DriverModelTest, CountryFillAddsARecordOncePerMatchingKey) {
    writeApp(kFullProxyDriverListFile, kFullList);
    auto m = makeModel();
    m->create();
    const auto list = m->checklist();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].text == "Germany" || list[i].text == "Germany ") m->setChecked(i, true);
    m->countryChoiceDone();
    const auto rows = m->rows();
    // "Germany" matches both German records, "Germany " only the anonymous one.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (DriverRow{"", "10.1.0.1:80", "Germany (anonymous) <supports POST>",
                                  "Not Tested", "1", kNA, kNA, kNA, kNA}));
    EXPECT_EQ(rows[1][kProxyPort], "10.1.0.2:80");
    EXPECT_EQ(rows[2][kProxyPort], "10.1.0.1:80");
    m->setChecked(0, true);  // Check all
    m->countryChoiceDone();
    EXPECT_EQ(m->rowCount(), 1u + 2 + 1 + 1);  // per key; the null record never listed
}

TEST_F(DriverModelTest, OwnListIsReadWholeSkippingBlankLines) {
    std::string text = "\r\n \r\n\t\r\n";
    for (int i = 0; i < 1500; ++i)
        text += "10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":80\r\n";
    writeApp(kCustomProxyFile, text);
    auto m = makeModel();
    m->create();
    m->useOwnList();
    EXPECT_EQ(core::RegDwordValue(settings::kProxyDriverCustomList).Get(), 1u);
    EXPECT_EQ(core::RegDwordValue(settings::kProxyDriverCLList).Get(), 0u);
    EXPECT_FALSE(m->controls().checklist);
    const auto rows = m->rows();
    ASSERT_EQ(rows.size(), 1500u);
    EXPECT_EQ(rows[1499],
              (DriverRow{"0", "10.3.5.249:80", kNA, "Not Tested", "", kNA, kNA, kNA, kNA}));
}

TEST_F(DriverModelTest, ListSourceRadiosAndImport) {
    writeApp(kFullProxyDriverListFile, kFullList);
    writeApp(kCustomProxyFile, "10.4.0.1:80\r\n");
    core::RegDwordValue(settings::kProxyDriverCustomList).Set(1);
    auto m = makeModel();
    m->create();
    EXPECT_FALSE(m->ourListChosen());
    EXPECT_FALSE(m->controls().checklist);
    m->useOurList();
    EXPECT_EQ(core::RegDwordValue(settings::kProxyDriverCLList).Get(), 1u);
    EXPECT_EQ(core::RegDwordValue(settings::kProxyDriverCustomList).Get(), 0u);
    EXPECT_TRUE(m->controls().checklist);
    EXPECT_EQ(m->checklist().size(), 5u);
    EXPECT_EQ(m->rowCount(), 0u);  // the table waits for a country choice
    // The import dialog chose the own list: the table comes from CustomProxy.txt.
    core::RegDwordValue(settings::kProxyDriverCustomList).Set(1);
    m->importDone();
    EXPECT_FALSE(m->controls().checklist);
    ASSERT_EQ(m->rowCount(), 1u);
    EXPECT_EQ(m->rows()[0][kProxyPort], "10.4.0.1:80");
}

TEST_F(DriverModelTest, TheChecklistFillsWhenTheListsArrive) {
    auto m = makeModel();
    m->create();  // before the first download: no server list yet
    EXPECT_EQ(m->checklist().size(), 1u);
    writeApp(kFullProxyDriverListFile, "10.1.0.1:80->Germany<br />\r\n");
    m->listsArrived();
    ASSERT_EQ(m->checklist().size(), 2u);
    m->setChecked(1, true);

    // A newer list: what was checked stays checked, a new country comes unchecked...
    using Entries = std::vector<std::pair<std::string, bool>>;
    auto entries = [&m] {
        Entries out;
        for (const auto& e : m->checklist())
            out.emplace_back(e.text, e.checked);
        return out;
    };
    writeApp(kFullProxyDriverListFile, kFullList);
    m->listsArrived();
    EXPECT_EQ(entries(), (Entries{{"Check all", false},
                                  {"Brazil ", false},
                                  {"Germany", true},
                                  {"Germany ", false},
                                  {"Japan", false}}));
    // ...unless "Check all" was checked: then every country is.
    m->setChecked(0, true);
    writeApp(kFullProxyDriverListFile, std::string(kFullList) + "\r\n10.1.0.6:80->Peru<br />\r\n");
    m->listsArrived();
    EXPECT_EQ(entries().size(), 6u);
    for (const auto& [text, checked] : entries())
        EXPECT_TRUE(checked) << text;

    // With the own list chosen the checklist is not the user's concern: nothing changes.
    writeApp(kCustomProxyFile, "10.4.0.1:80\r\n");
    m->useOwnList();
    writeApp(kFullProxyDriverListFile, "10.1.0.9:80->Chile<br />\r\n");
    m->listsArrived();
    EXPECT_EQ(m->checklist().size(), 6u);
}

// Why the table is empty, in the order the user meets it: no list from the server (and why,
// when the download said), no country chosen, none of the chosen countries in the list, an own
// list not imported; rows say nothing.
TEST_F(DriverModelTest, AnEmptyTableSaysWhyThereIsNothingToTest) {
    auto m = makeModel();
    m->create();
    EXPECT_EQ(m->nothingToTest(), "Nothing to test: no proxy list from the maker's server yet");
    m->listsArrived("the maker's server at 127.0.0.1:9 cannot be reached: refused the connection");
    EXPECT_EQ(m->nothingToTest(),
              "Nothing to test: the maker's server at 127.0.0.1:9 cannot be "
              "reached: refused the connection");
    writeApp(kFullProxyDriverListFile, "10.1.0.1:80->Germany<br />\r\n");
    m->listsArrived();
    EXPECT_EQ(m->nothingToTest(), "Nothing to test: choose countries");
    m->setChecked(1, true);
    EXPECT_EQ(m->nothingToTest(), "Nothing to test: the list holds no proxy of those countries");
    m->countryChoiceDone();
    EXPECT_EQ(m->nothingToTest(), "");
    m->useOwnList();
    EXPECT_EQ(m->nothingToTest(), "Nothing to test: import a list of your own");
}

TEST_F(DriverModelTest, FirstRunPanelWhileFirstRunPage2IsOne) {
    struct Case {
        std::optional<unsigned> stored;
        bool panel;
    } cases[] = {{std::nullopt, false}, {0, false}, {1, true}, {2, false}};
    for (const Case& c : cases) {
        if (c.stored) {
            core::RegDwordValue value(settings::kFirstRunPage2);
            value.Set(*c.stored);
            value.Write();
        }
        auto m = makeModel();
        m->create();
        EXPECT_EQ(m->firstRunPanel(), c.panel) << c.stored.value_or(99);
        if (!c.panel) continue;
        m->dismissFirstRun();
        EXPECT_FALSE(m->firstRunPanel());
        EXPECT_EQ(core::RegDwordValue(settings::kFirstRunPage2).Get(), 0u);
    }
}

TEST_F(DriverModelTest, ThreadCountBoxFallsBackToFive) {
    auto m = makeModel();
    m->create();
    for (auto [typed, kept] : {std::pair{11, 5}, {10, 10}, {0, 5}, {-3, 5}, {1, 1}}) {
        m->setThreadCount(typed);
        m->threadBoxLostFocus();
        EXPECT_EQ(m->threadCount(), kept) << typed;
        EXPECT_EQ(core::RegDwordValue(settings::kPDThreadNr).Get(), static_cast<unsigned>(kept));
    }
}

TEST_F(DriverModelTest, MissingThreadCountRefusesTheFirstStartOnly) {
    shared_.mode = WorkerMode::Idle;
    auto m = ownList(20, 0);
    EXPECT_EQ(m->threadCount(), 0);  // PDThreadNr missing
    m->startTest();
    EXPECT_EQ(messages_, std::vector<std::string>{kMsgBadThreadCount});
    EXPECT_EQ(m->threadCount(), 5);
    EXPECT_EQ(m->state(), DriverState::Idle);
    EXPECT_EQ(shared_.live, 0);
    m->startTest();
    EXPECT_EQ(m->state(), DriverState::Running);
    EXPECT_EQ(m->handOut().workerCount, 5);
    ASSERT_TRUE(waitFor([&] { return shared_.live == 5; }));
    m->stopTest();
    EXPECT_EQ(shared_.live, 0);
}

TEST_F(DriverModelTest, NoMoreWorkersThanRows) {
    shared_.mode = WorkerMode::Idle;
    auto m = ownList(3, 7);
    m->startTest();
    EXPECT_EQ(m->handOut().workerCount, 3);
    ASSERT_TRUE(waitFor([&] { return shared_.live == 3; }));
}

TEST_F(DriverModelTest, AnEmptyTableEndsTheRunAtOnceAndStartWaitsForTheTimer) {
    auto m = ownList(0, 5);
    m->startTest();
    EXPECT_EQ(m->state(), DriverState::Idle);
    EXPECT_FALSE(m->controls().start);
    EXPECT_TRUE(m->restartPending());
    EXPECT_EQ(words_, (std::vector<std::string>{"6IE_unconfig"}));
    m->restartDelayPassed();
    EXPECT_TRUE(m->controls().start);
    EXPECT_FALSE(m->controls().startIsResume);
    EXPECT_FALSE(m->restartPending());
}

// Ten workers on 500 rows: every row handed out exactly once, none past the end, and the
// run ends by itself with the page as FinishTest leaves it.
TEST_F(DriverModelTest, EveryRowIsHandedOutExactlyOnce) {
    core::RegDwordValue(settings::kUseProxy).Set(1);
    auto m = ownList(500, 10);
    m->startTest();
    ASSERT_TRUE(m->waitIdle(30s));
    EXPECT_EQ(shared_.live, 0);
    EXPECT_EQ(shared_.total, 500);
    ASSERT_EQ(shared_.handed.size(), 500u);
    EXPECT_EQ(shared_.handed.begin()->first, 0);
    EXPECT_EQ(shared_.handed.rbegin()->first, 499);
    for (const auto& [row, times] : shared_.handed)
        EXPECT_EQ(times, 1) << row;
    EXPECT_EQ(countStatus(*m, kStatusTested), 334);
    EXPECT_EQ(countStatus(*m, kStatusFailed), 166);
    EXPECT_EQ(m->progressMax(), 1);
    EXPECT_EQ(m->progressPos(), 1);
    const auto c = m->controls();
    EXPECT_TRUE(c.start && c.saveList && c.threadBox && c.importList);
    EXPECT_FALSE(c.pause || c.stop || m->restartPending());
    EXPECT_EQ(words_, (std::vector<std::string>{"6IE_unconfig", "5IE_config"}));
    EXPECT_TRUE(m->handOut().resultsUnsaved);
}

// The bracket around the run's own traffic: "6IE_unconfig" at Start and at Resume, and
// "5IE_config" (UseProxy 1) once for each, when the run pauses, ends or is stopped, or the
// page goes away mid-run; a Stop after a pause sends nothing more.
TEST_F(DriverModelTest, OwnTrafficIsBracketedOnceForEachStartOrResume) {
    core::RegDwordValue(settings::kUseProxy).Set(1);
    using Words = std::vector<std::string>;
    const Words once{"6IE_unconfig", "5IE_config"};
    const Words twice{"6IE_unconfig", "5IE_config", "6IE_unconfig", "5IE_config"};
    const auto pause = [](ProxyDriverModel& m) {
        m.pauseTest();
        m.restartDelayPassed();  // brings Resume and Stop back
    };
    struct Case {
        const char* what;
        std::function<void(ProxyDriverModel&)> then;
        Words words;
    } cases[] = {
        {"stop", [](ProxyDriverModel& m) { m.stopTest(); }, once},
        {"pause", pause, once},
        {"pause, stop",
         [&](ProxyDriverModel& m) {
             pause(m);
             m.stopTest();
         },
         once},
        {"pause, resume, stop",
         [&](ProxyDriverModel& m) {
             pause(m);
             m.startTest();
             m.stopTest();
         },
         twice},
        {"page gone mid-run", [](ProxyDriverModel&) {}, once},
    };
    for (const auto& c : cases) {
        shared_.mode = WorkerMode::Idle;
        {
            auto m = ownList(4, 2);
            m->startTest();
            ASSERT_TRUE(waitFor([&] { return shared_.live == 2; }));
            c.then(*m);
        }
        std::lock_guard lock(wordsMutex_);
        EXPECT_EQ(words_, c.words) << c.what;
        words_.clear();
    }
}

// Pause with 5 workers after 12 rows were handed out: next row becomes 7, and the resume
// tests rows 7 to 11 again, then 12 on, then the row still Paused from before.
TEST_F(DriverModelTest, PauseAndResumeHandOutTheRowsInFlightAgain) {
    shared_.mode = WorkerMode::Idle;
    auto m = ownList(20, 5);
    m->startTest();
    ASSERT_TRUE(waitFor([&] { return shared_.live == 5; }));
    core::StopToken me;
    for (int i = 0; i < 12; ++i) {
        const HandedRow r = m->NextProxy(me);
        ASSERT_EQ(r.index, i);
        // Row 3 is still being tested by a slow worker; rows 7, 8, 9 and 11 by others.
        const bool inFlight = i == 3 || (i >= 7 && i != 10);
        m->setCells(me, i, {{kStatus, inFlight ? kStatusRunning : kStatusTested}});
    }
    EXPECT_EQ(m->progressPos(), 99);  // 9 x the row handed out before the last call
    m->pauseTest();
    EXPECT_EQ(shared_.live, 0);
    EXPECT_EQ(m->state(), DriverState::Paused);
    EXPECT_EQ(m->handOut().nextRow, 7);
    EXPECT_EQ(countStatus(*m, kStatusPaused), 5 + 8);  // in flight, and never handed out
    auto c = m->controls();
    EXPECT_FALSE(c.start || c.pause || c.stop);
    EXPECT_TRUE(c.saveList && c.threadBox && c.importList);
    m->restartDelayPassed();
    c = m->controls();
    EXPECT_TRUE(c.start && c.startIsResume && c.stop);

    shared_.mode = WorkerMode::Instant;
    m->startTest();
    ASSERT_TRUE(m->waitIdle(30s));
    for (int i = 0; i < 20; ++i) {
        const int times = shared_.handed.count(i) ? shared_.handed[i] : 0;
        EXPECT_EQ(times, (i >= 7 || i == 3) ? 1 : 0) << i;
    }
    EXPECT_EQ(countStatus(*m, kStatusPaused), 0);
}

TEST_F(DriverModelTest, PauseBeforeEveryWorkerGotARowNeverGoesBelowTheFirstRow) {
    shared_.mode = WorkerMode::Idle;
    auto m = ownList(20, 5);
    m->startTest();
    core::StopToken me;
    ASSERT_EQ(m->NextProxy(me).index, 0);
    m->pauseTest();
    EXPECT_EQ(m->handOut().nextRow, 0);
    m->restartDelayPassed();
    shared_.mode = WorkerMode::Instant;
    m->startTest();
    ASSERT_TRUE(m->waitIdle(30s));
    EXPECT_EQ(shared_.total, 20);
}

// Stop ends the workers at once: no thread left, no write after it, rows in flight failed.
TEST_F(DriverModelTest, StopLeavesNoThreadAndNoLaterWrite) {
    shared_.mode = WorkerMode::Hold;
    auto m = ownList(20, 5);
    m->startTest();
    ASSERT_TRUE(waitFor([&] { return countStatus(*m, kStatusRunning) == 5; }));
    const auto t0 = std::chrono::steady_clock::now();
    m->stopTest();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(shared_.live, 0);
    EXPECT_EQ(m->state(), DriverState::Idle);
    // Every worker has ended (live is 0), so a late write would be there by now.
    for (const auto& r : m->rows()) {
        EXPECT_NE(r[kDetails], test::kLateWrite);
        EXPECT_NE(r[kStatus], kStatusRunning);
    }
    EXPECT_EQ(countStatus(*m, kStatusFailed), 20);  // in flight and never handed out
    EXPECT_FALSE(m->controls().start);              // stopped: Start again after the timer
    EXPECT_TRUE(m->restartPending());
    m->restartDelayPassed();
    EXPECT_TRUE(m->controls().start);
}

TEST_F(DriverModelTest, DestroyingTheModelMidRunStopsEveryWorker) {
    shared_.mode = WorkerMode::Hold;
    {
        auto m = ownList(20, 10);
        m->startTest();
        ASSERT_TRUE(waitFor([&] { return shared_.live == 10; }));
    }
    EXPECT_EQ(shared_.live, 0);
}

TEST_F(DriverModelTest, SaveListWritesTheChosenRows) {
    auto m = ownList(10, 3);  // ports 1,2,3,1,2,3,... : rows 0,1,3,4,6,7,9 pass
    m->startTest();
    ASSERT_TRUE(m->waitIdle(30s));
    struct Case {
        ProxyDriverModel::SaveMode mode;
        std::uint32_t top;
        std::size_t lines;
    } cases[] = {{ProxyDriverModel::SaveMode::Top, 25, 10},
                 {ProxyDriverModel::SaveMode::Top, 3, 3},
                 {ProxyDriverModel::SaveMode::Top, 0xFFFFFFFFu, 10},  // a typed -1
                 {ProxyDriverModel::SaveMode::AllWorking, 0, 7}};
    for (const auto& c : cases) {
        messages_.clear();
        m->setSaveMode(c.mode, c.top);
        m->saveList();
        const std::string text = readApp(kProxyDriverFile);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.lines);
        EXPECT_EQ(messages_, std::vector<std::string>{kMsgListSaved});
        EXPECT_FALSE(m->handOut().resultsUnsaved);
    }
    m->setSaveMode(ProxyDriverModel::SaveMode::Top, 3);
    m->saveList();
    // Row 2 failed: saved all the same, its details "N / A"; row 0 supports POST.
    EXPECT_EQ(readApp(kProxyDriverFile),
              "10.0.0.0:1->N / A <supports POST><br />\r\n"
              "10.0.0.1:2->N / A<br />\r\n"
              "10.0.0.2:3->N / A<br />\r\n");
    DriverRow blank{};
    blank[kProxyPort] = "h:1";
    blank[kDetails] = " ";
    EXPECT_EQ(savedRecordLine(blank), "h:1->N / A<br />\r\n");
}

TEST_F(DriverModelTest, AFailedSaveIsReportedAndKeepsTheResultsUnsaved) {
    auto m = ownList(3, 3);
    m->startTest();
    ASSERT_TRUE(m->waitIdle(30s));
    std::filesystem::create_directories(appDir_ + kProxyDriverFile);  // a folder in its way
    m->saveList();
    EXPECT_EQ(messages_, std::vector<std::string>{kMsgListNotSaved});
    EXPECT_TRUE(m->handOut().resultsUnsaved);
}

TEST_F(DriverModelTest, UnsavedResultsRule) {
    struct Case {
        unsigned remember;
        UnsavedAnswer answer;
        bool asked, saved;
        unsigned rememberAfter;
    } cases[] = {
        {0, {true, false}, true, true, 0}, {0, {false, false}, true, false, 0},
        {0, {true, true}, true, true, 1},  {0, {false, true}, true, false, 2},
        {1, {}, false, true, 1},           {2, {}, false, false, 2},
        {7, {}, false, false, 7},
    };
    writeApp(kFullProxyDriverListFile, kFullList);
    for (const auto& c : cases) {
        std::filesystem::remove(appDir_ + kProxyDriverFile);
        core::RegDwordValue(settings::kRememberProxyDriverList).Set(c.remember);
        messages_.clear();
        answer_ = c.answer;
        auto m = ownList(3, 3);
        m->startTest();
        ASSERT_TRUE(m->waitIdle(30s));
        m->setChecked(0, true);
        m->countryChoiceDone();
        const bool asked =
            std::find(messages_.begin(), messages_.end(), kMsgUnsaved) != messages_.end();
        EXPECT_EQ(asked, c.asked) << c.remember;
        EXPECT_EQ(readApp(kProxyDriverFile) != "<missing>", c.saved) << c.remember;
        EXPECT_EQ(core::RegDwordValue(settings::kRememberProxyDriverList).Get(), c.rememberAfter);
        EXPECT_EQ(m->rowCount(), 5u);  // filled from the server list afterwards
        EXPECT_EQ(m->progressPos(), 0);
    }
}

TEST_F(DriverModelTest, SortingByTextAndByMeasure) {
    writeApp(kCustomProxyFile, "10.0.0.9:3\r\n10.0.0.5:2\r\n10.0.0.7:1\r\n10.0.0.1:2\r\n");
    auto m = makeModel();
    m->create();
    m->useOwnList();
    m->setThreadCount(2);
    m->startTest();
    ASSERT_TRUE(m->waitIdle(30s));
    // A long time written by hand: the unmeasured row must still come after it.
    core::StopToken me;
    auto order = [&] {
        std::vector<std::string> v;
        for (const auto& r : m->rows())
            v.push_back(r[kProxyPort]);
        return v;
    };
    m->sort(kProxyPort);
    EXPECT_EQ(order(),
              (std::vector<std::string>{"10.0.0.1:2", "10.0.0.5:2", "10.0.0.7:1", "10.0.0.9:3"}));
    m->setCells(me, 1, {{kResponseTime, "123456.00 millisecs"}});
    m->sort(kResponseTime);
    EXPECT_EQ(order(),
              (std::vector<std::string>{"10.0.0.7:1", "10.0.0.1:2", "10.0.0.5:2", "10.0.0.9:3"}));
    m->sort(kDownloadSpeed);
    EXPECT_EQ(order()[0], "10.0.0.1:2");
    EXPECT_EQ(order()[3], "10.0.0.9:3");
    m->sort(kSupportsPost);
    EXPECT_EQ(order()[0], "10.0.0.7:1");
    EXPECT_EQ(order()[3], "10.0.0.9:3");
}

TEST_F(DriverModelTest, AFillAfterAPauseStartsTheHandOutAfresh) {
    shared_.mode = WorkerMode::Idle;
    auto m = ownList(20, 5);
    m->startTest();
    core::StopToken me;
    for (int i = 0; i < 12; ++i)
        m->NextProxy(me);
    m->pauseTest();
    m->useOwnList();  // a new table
    EXPECT_EQ(m->state(), DriverState::Idle);
    EXPECT_EQ(m->handOut().nextRow, 0);
    EXPECT_TRUE(m->controls().start);
    shared_.mode = WorkerMode::Instant;
    m->startTest();
    ASSERT_TRUE(m->waitIdle(30s));
    EXPECT_EQ(shared_.total, 20);
    EXPECT_EQ(countStatus(*m, kStatusTested) + countStatus(*m, kStatusFailed), 20);
}

}  // namespace
}  // namespace cl::tester
