// The sources and filters model on real list files in the test's prefix; only the test
// window and the controller are fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "proxylist/ProxySourcesModel.h"
#include "tests/proxylist/FakeHome.h"
#include "tests/proxylist/ListsFixture.h"

namespace {

using namespace cl::proxylist;
namespace st = cl::core::settings;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;
using Strings = std::vector<std::string>;

const std::string kGerAnonPost = "203.0.113.7:8080->Germany (anonymous) <supports POST>";
const std::string kBraHigh = "198.51.100.2:3128->Brazil (high-anonymous)";
const std::string kJapan = "192.0.2.9:80->Japan";
const std::string kGerPost = "192.0.2.10:8080->Germany <supports POST>";
const std::string kBraAnon = "192.0.2.11:3128->Brazil (anonymous)";
const std::string kDrvNa = "192.0.2.20:80->N / A";
const std::string kDrvFrance = "192.0.2.21:8080->France";

class SourcesModelTest : public ListsFixture {
  protected:
    void SetUp() override {
        ListsFixture::SetUp();
        installFixture("website.txt", kCLWebsiteFile);
        installFixture("driver.txt", kProxyDriverFile);
    }
    void start(bool web, bool driver) {
        RegDwordValue(st::kCLWebsite).Set(web ? 1 : 0);
        RegDwordValue(st::kProxyDriver).Set(driver ? 1 : 0);
        model.startup();
    }
    Strings entries() const { return matching.entries(); }
    Strings keys() const {
        Strings out;
        for (const auto& e : model.checklist().entries())
            out.push_back(e.text);
        return out;
    }

    FakeMessages messages;
    FakeTester tester;
    FakeControl control;
    TestedList tested;
    MatchingProxyList matching;
    ProxySourcesModel model{messages, tester, control, tested, matching};
};

TEST_F(SourcesModelTest, StartupFillPerSource) {
    struct Case {
        bool web, driver;
        Strings entries;
        Strings keys;
        bool checklistEnabled, anonEnabled;
    } cases[] = {
        {true,
         false,
         {kGerAnonPost, kBraHigh, kJapan, kGerPost, kBraAnon},
         {"Check All", "Brazil ", "Germany", "Germany ", "Japan"},
         true,
         true},
        {false, true, {kDrvNa, kDrvFrance}, {"Check All", "France", "N / A"}, true, false},
        {true,
         true,
         {kDrvNa, kDrvFrance, kGerAnonPost, kBraHigh, kJapan, kGerPost, kBraAnon},
         {"Check All", "Brazil ", "France", "Germany", "Germany ", "Japan", "N / A"},
         true,
         true},
        {false, false, {}, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.web) + std::to_string(c.driver));
        matching.rebuildEmpty();
        model.checklist().clear();
        start(c.web, c.driver);
        EXPECT_EQ(entries(), c.entries);
        EXPECT_EQ(keys(), c.keys);
        EXPECT_EQ(model.checklist().enabled(), c.checklistEnabled);
        EXPECT_EQ(model.anonymityEnabled, c.anonEnabled);
        EXPECT_EQ(model.checklist().caption(), "Select one or more countries");
        EXPECT_EQ(matching.editText(), "Select a proxy server from the list");
        for (const auto& e : model.checklist().entries())
            EXPECT_TRUE(e.checked) << e.text;
    }
    // Both sources: AllProxies.txt was rebuilt by the merge.
    EXPECT_EQ(usableRecords(readRecordList(listFilePath(kAllProxiesFile))).size(), 7u);
}

TEST_F(SourcesModelTest, FilteredRebuild) {
    struct Case {
        const char* fixture;
        bool anon, high, post;
        Strings entries;
        Strings keys;
    } cases[] = {
        {"website.txt",
         true,
         false,
         false,
         {kGerAnonPost, kBraAnon},
         {"Check All", "Brazil ", "Germany "}},
        {"website.txt", false, true, false, {kBraHigh}, {"Check All", "Brazil "}},
        {"website.txt", false, false, true, {kGerAnonPost, kGerPost}, {"Check All", "Germany "}},
        {"website.txt", true, false, true, {kGerAnonPost}, {"Check All", "Germany "}},
        // Both anonymity filters count as none.
        {"website.txt",
         true,
         true,
         false,
         {kGerAnonPost, kBraHigh, kJapan, kGerPost, kBraAnon},
         {"Check All", "Brazil ", "Germany", "Germany ", "Japan"}},
        // No record carries a tag: both lists stay empty.
        {"untagged.txt", true, false, false, {}, {}},
        {"untagged.txt",
         false,
         false,
         true,
         {"192.0.2.10:80->Peru <supports POST>"},
         {"Check All", "Peru "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + std::to_string(c.anon) + std::to_string(c.high) +
                     std::to_string(c.post));
        installFixture(c.fixture, kCLWebsiteFile);
        start(true, false);
        model.anonymous = c.anon;
        model.highAnonymous = c.high;
        model.post = c.post;
        model.filteredRebuild(c.anon, c.high, c.post);
        EXPECT_EQ(entries(), c.entries);
        EXPECT_EQ(keys(), c.keys);
        if (!c.keys.empty()) {
            EXPECT_TRUE(model.checklist().allChecked());
        }
    }
}

TEST_F(SourcesModelTest, CountryRebuildAndCheckAllRule) {
    start(true, false);
    auto& list = model.checklist();
    list.setChecked(0, false);
    EXPECT_FALSE(list.checked(4));
    list.setChecked(1, true);  // "Brazil "
    model.countryRebuild();
    EXPECT_EQ(entries(), (Strings{kBraHigh, kBraAnon}));
    model.clickAnonymous();  // rebuilds the checklist: "Brazil ", "Germany "
    list.setChecked(2, false);
    EXPECT_FALSE(list.allChecked());
    model.countryRebuild();
    EXPECT_EQ(entries(), (Strings{kBraAnon}));
    list.setChecked(2, true);
    EXPECT_TRUE(list.allChecked());

    // POST with an anonymity filter: the box gives records with both, but closing the
    // checklist shows every POST record of the checked countries, anonymous or not.
    model.clickPost();
    EXPECT_EQ(entries(), (Strings{kGerAnonPost}));
    model.countryRebuild();
    EXPECT_EQ(entries(), (Strings{kGerAnonPost, kGerPost}));
    list.setChecked(0, false);
    list.setChecked(1, true);  // "Germany " alone: the same two records hold the key
    model.countryRebuild();
    EXPECT_EQ(entries(), (Strings{kGerAnonPost, kGerPost}));
    EXPECT_EQ(list.caption(), "Select one or more countries");
}

TEST_F(SourcesModelTest, SourceToggles) {
    start(true, false);
    model.clickWebsite();  // the last source cannot be cleared
    EXPECT_TRUE(model.useWebsite);
    EXPECT_EQ(RegDwordValue(st::kCLWebsite).Get(), 1u);

    model.clickProxyDriver();  // both on: the merged list
    EXPECT_EQ(entries().size(), 7u);
    EXPECT_EQ(RegDwordValue(st::kProxyDriver).Get(), 1u);
    model.anonymous = true;
    model.clickWebsite();  // website off, driver alone: anonymity cleared and disabled
    EXPECT_FALSE(model.useWebsite);
    EXPECT_FALSE(model.anonymous);
    EXPECT_FALSE(model.anonymityEnabled);
    EXPECT_EQ(entries(), (Strings{kDrvNa, kDrvFrance}));
    EXPECT_EQ(RegDwordValue(st::kCLWebsite).Get(), 0u);

    model.clickProxyDriver();  // clearing the last source switches the website back on
    EXPECT_TRUE(model.useWebsite);
    EXPECT_FALSE(model.useDriver);
    EXPECT_EQ(RegDwordValue(st::kProxyDriver).Get(), 0u);
    EXPECT_EQ(RegDwordValue(st::kCLWebsite).Get(), 1u);
    EXPECT_EQ(entries().size(), 5u);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SourcesModelTest, FilterOnMeansSourceClicksWriteNothing) {
    start(true, false);
    model.clickPost();
    model.clickProxyDriver();
    EXPECT_EQ(entries(), (Strings{kGerAnonPost, kGerPost}));  // Proxydriver.txt has no POST
    EXPECT_EQ(RegDwordValue(st::kProxyDriver).Get(), 0u);
    model.clickWebsite();
    EXPECT_EQ(RegDwordValue(st::kCLWebsite).Get(), 1u);
    // Proxy Driver alone with POST and no POST record: POST goes off, unfiltered lists.
    EXPECT_FALSE(model.post);
    EXPECT_EQ(entries(), (Strings{kDrvNa, kDrvFrance}));
    EXPECT_EQ(keys(), (Strings{"Check All", "France", "N / A"}));
}

TEST_F(SourcesModelTest, EmptyDriverListRefused) {
    putFile(kProxyDriverFile, "\r\n192.0.2.20:80->N / A<br />\r\n");
    start(true, false);
    model.clickProxyDriver();
    EXPECT_FALSE(model.useDriver);
    EXPECT_EQ(messages.shown,
              (Strings{"\n\nThe proxy driver list is empty! \n\nPlease go to the Proxy Driver "
                       "page, create your custom list and then use it as the proxy source."}));
    EXPECT_EQ(RegDwordValue(st::kProxyDriver).Get(), 0u);
}

TEST_F(SourcesModelTest, SelectionTest) {
    start(true, false);
    RegStringValue(st::kProxyName).Set("192.0.2.9:80->Japan");
    struct Case {
        int result;
        bool fail;
        unsigned useProxy;
        bool recorded, switched;
    } cases[] = {
        {kDialogOk, false, 1, true, true},
        {kDialogOk, false, 0, true, false},
        {kDialogOk, true, 1, false, false},
        {kDialogCancel, false, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + std::to_string(c.fail) +
                     std::to_string(c.useProxy));
        matching.rebuildEmpty();
        model.fill();
        tested.removeAll();
        control = FakeControl();
        tester.result = c.result;
        tester.fail = c.fail;
        RegDwordValue(st::kUseProxy).Set(c.useProxy);
        RegStringValue(st::kProxyName).Set(kJapan);

        model.selectEntry(3);  // 192.0.2.10:8080->Germany <supports POST>
        EXPECT_EQ(tester.tested.back(), "192.0.2.10:8080");
        const std::vector<TestedRow> rows = tested.rows();
        if (c.recorded) {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], (TestedRow{"192.0.2.10:8080", "Germany <supports POST>",
                                          "12.50 millisecs", "64.00 KB/s"}));
        } else {
            EXPECT_TRUE(rows.empty());
            EXPECT_EQ(control.reapplied, 1);
            EXPECT_EQ(matching.editText(), "Select a proxy server from the list");
        }
        EXPECT_EQ(control.upstreams.size(), c.switched ? 1u : 0u);
        EXPECT_EQ(RegStringValue(st::kProxyName).Get(), c.switched ? kGerPost : kJapan);
        // A failed proxy leaves the list; the one in use is selected.
        EXPECT_EQ(entries().size(), c.fail ? 4u : 5u);
        if (c.fail) {
            EXPECT_EQ(matching.selected(), std::optional<std::size_t>(2));
        }
        EXPECT_EQ(fileText(kMyProxiesFile), myProxiesText(rows));  // always saved
    }
}

TEST_F(SourcesModelTest, EmptyEntryStillSavesTestedList) {
    putFile(kCLWebsiteFile, "<br />192.0.2.9:80->Japan<br />");
    start(true, false);
    ASSERT_EQ(entries().size(), 2u);
    tested.append({"192.0.2.1:80", "Peru", "", ""});
    model.selectEntry(0);
    EXPECT_EQ(messages.shown, (Strings{"\n\nNo proxy selected"}));
    EXPECT_TRUE(tester.tested.empty());
    EXPECT_EQ(fileText(kMyProxiesFile), "192.0.2.1:80->Peru\r\n");
}

TEST_F(SourcesModelTest, FirstRunPanel) {
    RegDwordValue(st::kFirstRunPage1).Set(1);
    RegStringValue(st::kLastMode).Set("Manual");
    start(true, false);
    EXPECT_TRUE(model.firstRunPanel());
    EXPECT_TRUE(ProxySourcesModel::tooltipsSuppressed());
    model.dismissFirstRun();
    EXPECT_FALSE(model.firstRunPanel());
    EXPECT_EQ(RegDwordValue(st::kFirstRunPage1).Get(), 0u);
    RegStringValue(st::kLastMode).Set("Automatic");
    RegDwordValue(st::kFirstRunPage1).Set(1);
    model.startup();
    EXPECT_FALSE(model.firstRunPanel());
}

}  // namespace
