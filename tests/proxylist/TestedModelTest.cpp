// The tested list, the automatic change and the rotation. Rotation probes real sockets of
// the test on 127.0.0.1: a listening socket is reachable, a closed port is not.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/net/Resolve.h"
#include "proxylist/AvailabilityProbe.h"
#include "proxylist/TestedProxiesModel.h"
#include "tests/proxylist/FakeHome.h"
#include "tests/proxylist/ListsFixture.h"
#include "tests/support/Net.h"

namespace {

using namespace cl::proxylist;
namespace st = cl::core::settings;
using cl::core::RegDwordValue;
using cl::core::RegStringValue;
using Menu = TestedProxiesModel::MenuCommand;
using Strings = std::vector<std::string>;

int threadCount() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

using cl::test::Listener;

class TestedModelTest : public ListsFixture {
  protected:
    Strings addresses() const {
        Strings out;
        for (const auto& r : tested.rows())
            out.push_back(r.address);
        return out;
    }
    void setRows(const Strings& addrs) {
        tested.removeAll();
        for (const auto& a : addrs)
            tested.append({a, "Country " + a, "Not Tested", "N/A"});
        tested.save();
    }

    FakeMessages messages;
    FakeTester tester;
    FakeControl control;
    FakeTimer timer;
    TestedList tested;
    MatchingProxyList matching;
    TestedProxiesModel model{messages, tester, control, timer, tested, matching};
};

TEST(MinutesTest, Parse) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"45", 45},
                 {"3x", 10},
                 {"95", 10},
                 {"", 10},
                 {"0", 10},
                 {"1", 1},
                 {"90", 90},
                 {"007", 7},
                 {" 5", 10},
                 {"-5", 10},
                 {"99999999999999999999", 10}};
    for (const auto& c : cases)
        EXPECT_EQ(TestedProxiesModel::parseMinutes(c.text), c.value) << c.text;
}

TEST_F(TestedModelTest, MinutesFieldAndAutomaticChange) {
    // First start without AutoTimer: the field shows 0, and switching on refuses it.
    model.startup();
    EXPECT_EQ(model.minutesText, "0");
    EXPECT_FALSE(model.autoChange);
    model.clickAutoChange();
    EXPECT_EQ(messages.shown,
              Strings{"\n\nPlease fill the automaticlly change the allready tested proxies value"});
    EXPECT_FALSE(model.autoChange);
    EXPECT_EQ(model.minutesText, "10");
    EXPECT_EQ(RegDwordValue(st::kAutoEnabled).Get(), 0u);
    EXPECT_FALSE(timer.running);

    model.minutesTextChanged("45");
    model.minutesEditingFinished();
    EXPECT_EQ(RegDwordValue(st::kAutoTimer).Get(), 45u);
    model.clickAutoChange();
    EXPECT_TRUE(model.autoChange);
    EXPECT_EQ(RegDwordValue(st::kAutoEnabled).Get(), 1u);
    EXPECT_TRUE(timer.running);
    EXPECT_EQ(timer.period, std::chrono::minutes(45));

    model.minutesTextChanged("95");
    model.minutesEditingFinished();  // out of range: back to 10
    EXPECT_EQ(model.minutesText, "10");
    EXPECT_EQ(RegDwordValue(st::kAutoTimer).Get(), 10u);
    EXPECT_EQ(timer.period, std::chrono::minutes(45));  // a new period waits for the next toggle

    model.clickAutoChange();
    EXPECT_FALSE(timer.running);
    EXPECT_EQ(RegDwordValue(st::kAutoEnabled).Get(), 0u);

    // Stored settings start the timer at start-up.
    RegDwordValue(st::kAutoEnabled).Set(1);
    RegDwordValue(st::kAutoTimer).Set(5);
    TestedProxiesModel again{messages, tester, control, timer, tested, matching};
    again.startup();
    EXPECT_TRUE(again.autoChange);
    EXPECT_EQ(again.minutesText, "5");
    EXPECT_EQ(timer.period, std::chrono::minutes(5));

    // Above 90 while the box is on: the range message, the box goes off.
    again.minutes = 95;
    again.minutesTextChanged("95");
    EXPECT_EQ(messages.shown.back(),
              "\n\nPlease fill the automaticlly change the allready tested proxies value [1..90] "
              "minutes");
    EXPECT_FALSE(again.autoChange);
}

TEST_F(TestedModelTest, RecordReplacesInPlaceOrAppends) {
    setRows({"192.0.2.1:80", "192.0.2.2:80"});
    tested.record({"192.0.2.1:80", "X", "1.00 millisecs", "2.00 KB/s"});
    tested.record({"192.0.2.3:80", "", "3.00 millisecs", "4.00 KB/s"});
    EXPECT_EQ(addresses(), (Strings{"192.0.2.1:80", "192.0.2.2:80", "192.0.2.3:80"}));
    EXPECT_EQ(tested.row(0)->country, "X");
}

// The change notice: once for every call that changed a row, never for one that changed
// nothing, from whichever thread made the change.
TEST_F(TestedModelTest, ChangeNoticeFollowsEveryChangeOfTheRows) {
    setRows({"192.0.2.1:80", "192.0.2.2:80"});
    std::atomic<int> notices{0};
    tested.setChangeNotice([&] { ++notices; });
    struct Case {
        const char* what;
        std::function<void()> change;
        int notices;
    };
    const Case cases[] = {
        {"record of a new row",
         [&] {
             tested.record({"192.0.2.3:80", "", "1", "2"});
         },
         1},
        {"record over a row",
         [&] {
             tested.record({"192.0.2.3:80", "", "3", "4"});
         },
         1},
        {"append",
         [&] {
             tested.append({"192.0.2.4:80", "", "", ""});
         },
         1},
        {"replace",
         [&] {
             tested.replace(0, {"192.0.2.5:80", "", "", ""});
         },
         1},
        {"replace past the end",
         [&] {
             tested.replace(9, {"192.0.2.5:80", "", "", ""});
         },
         0},
        {"response time", [&] { tested.setResponseTime(1, "9 millisecs"); }, 1},
        {"response time of an absent address",
         [&] { tested.setResponseTimeOf("198.51.100.1:80", "9 millisecs"); }, 0},
        {"remove", [&] { tested.remove(0); }, 1},
        {"remove past the end", [&] { tested.remove(9); }, 0},
        {"remove by address", [&] { tested.removeAddress("192.0.2.4:80"); }, 1},
        {"load", [&] { tested.load(); }, 1},
        {"remove all", [&] { tested.removeAll(); }, 1},
        {"a worker's record",
         [&] { std::thread([&] {
                   tested.record({"192.0.2.6:80", "", "", ""});
               }).join(); }, 1},
        {"reads", [&] { (void)tested.rows(), (void)tested.find("192.0.2.6:80"), tested.save(); },
         0},
    };
    for (const Case& c : cases) {
        notices = 0;
        c.change();
        EXPECT_EQ(notices, c.notices) << c.what;
    }
    tested.setChangeNotice({});
    tested.append({"192.0.2.7:80", "", "", ""});
    EXPECT_EQ(notices, 0) << "a cleared notice";
}

// Which rows the list marks as the proxy in use, and what the Current Proxy field shows.
TEST_F(TestedModelTest, ProxyInUseComesFromProxyNameWhileProtectionIsOn) {
    setRows({"192.0.2.1:80", "192.0.2.2:3128", "192.0.2.1:80"});
    struct Case {
        bool on;
        const char* proxyName;
        std::vector<bool> inUse;
    };
    const Case cases[] = {
        {false, "192.0.2.2:3128", {false, false, false}},
        {true, "192.0.2.2:3128", {false, true, false}},
        {true, "192.0.2.1:80", {true, false, true}},    // every row of that address
        {true, "192.0.2.2:80", {false, false, false}},  // the port counts
        {true, "198.51.100.9:80", {false, false, false}},
        {true, "", {false, false, false}},
    };
    for (const Case& c : cases) {
        RegStringValue(st::kProxyName).Set(c.proxyName);
        const auto shown = model.shownRows(c.on);
        std::vector<bool> inUse;
        for (const auto& r : shown)
            inUse.push_back(r.inUse);
        EXPECT_EQ(inUse, c.inUse) << c.on << " " << c.proxyName;
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[1].row.address, "192.0.2.2:3128");
        EXPECT_EQ(shown[1].row.country, "Country 192.0.2.2:3128");
    }

    struct Field {
        const char* proxyName;
        const char* host;
        const char* shown;
    };
    const Field fields[] = {
        {"192.0.2.2:3128", "192.0.2.2", "192.0.2.2:3128"},
        {"192.0.2.2:3128", "192.0.2.9", "192.0.2.9"},  // ProxyName names another host
        {"192.0.2.2:3128", "", ""},                    // protection off
    };
    for (const Field& f : fields) {
        RegStringValue(st::kProxyName).Set(f.proxyName);
        EXPECT_EQ(TestedProxiesModel::proxyInUseText(f.host), f.shown) << f.host;
    }
}

TEST_F(TestedModelTest, ContextMenu) {
    const Strings three = {"192.0.2.1:80", "192.0.2.2:80", "192.0.2.3:80"};
    RegDwordValue(st::kUseProxy).Set(1);
    struct Case {
        Menu command;
        int result;
        bool fail;
        Strings after;
        int reapplied;
        bool switched;
    } cases[] = {
        {Menu::None, kDialogOk, false, three, 0, false},
        {Menu::RemoveProxy, kDialogOk, false, {"192.0.2.1:80", "192.0.2.3:80"}, 0, false},
        {Menu::RemoveAllProxies, kDialogOk, false, {}, 0, false},
        // A passing test moves the row to the end with fresh values.
        {Menu::TestProxy,
         kDialogOk,
         false,
         {"192.0.2.1:80", "192.0.2.3:80", "192.0.2.2:80"},
         0,
         true},
        {Menu::TestProxy, kDialogOk, true, {"192.0.2.1:80", "192.0.2.3:80"}, 1, false},
        {Menu::TestProxy, kDialogCancel, false, {"192.0.2.1:80", "192.0.2.3:80"}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.command) * 10 + c.fail);
        setRows(three);
        putFile(kMyProxiesFile, "");
        control = FakeControl();
        tester.result = c.result;
        tester.fail = c.fail;
        RegStringValue(st::kProxyName).Set("192.0.2.1:80");
        model.selected = 1;
        model.contextMenu(c.command);
        EXPECT_EQ(addresses(), c.after);
        EXPECT_EQ(readMyProxies().size(), c.after.size());  // saved after every right click
        EXPECT_EQ(control.reapplied, c.reapplied);
        EXPECT_EQ(control.upstreams.size(), c.switched ? 1u : 0u);
        EXPECT_EQ(RegStringValue(st::kProxyName).Get(),
                  c.switched ? "192.0.2.2:80" : "192.0.2.1:80");
        if (c.command == Menu::TestProxy && c.switched) {
            EXPECT_EQ(*tested.row(2), (TestedRow{"192.0.2.2:80", "Country 192.0.2.2:80",
                                                 "12.50 millisecs", "64.00 KB/s"}));
        }
        if (c.reapplied) {
            EXPECT_EQ(matching.editText(), "Select a proxy server from the list");
        }
    }
    model.selected = 0;
    model.contextMenu(Menu::TestAllProxies);
    EXPECT_EQ(tester.retestStarts, 1);
}

TEST_F(TestedModelTest, AddNewProxy) {
    EXPECT_FALSE(model.addProxy("192.0.2.5"));
    EXPECT_FALSE(model.addProxy(":80"));
    EXPECT_FALSE(model.addProxy(""));
    EXPECT_EQ(messages.shown, Strings(3, "\n\nPlease enter a valid proxy address"));
    EXPECT_TRUE(tester.tested.empty());

    EXPECT_TRUE(model.addProxy("192.0.2.5:0080"));
    EXPECT_EQ(tester.tested, Strings{"192.0.2.5:0080"});
    EXPECT_EQ(RegStringValue(st::kTMPProxy).Get(), "192.0.2.5:0080");
    EXPECT_EQ(tested.rows(),
              (std::vector<TestedRow>{{"192.0.2.5:80", "", "12.50 millisecs", "64.00 KB/s"}}));
    EXPECT_TRUE(control.upstreams.empty());  // never switched to, never saved
    EXPECT_EQ(fileText(kMyProxiesFile), "<missing>");

    tester.fail = true;
    EXPECT_TRUE(model.addProxy("192.0.2.6:80"));
    EXPECT_EQ(control.reapplied, 1);
    EXPECT_EQ(tested.size(), 1u);

    // A kind and a user stay with the proxy; its password goes to the keyring only (here
    // none answers: the proxy is kept and tested without it, and the user is told).
    tester.fail = false;
    messages.shown.clear();
    EXPECT_TRUE(model.addProxy("socks5://alice:s3cret@192.0.2.7:01080"));
    EXPECT_EQ(tester.tested.back(), "socks5://alice@192.0.2.7:1080");
    EXPECT_EQ(RegStringValue(st::kTMPProxy).Get(), "socks5://alice@192.0.2.7:1080");
    EXPECT_EQ(tested.rows().back().address, "socks5://alice@192.0.2.7:1080");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0],
              "The password of socks5://alice@192.0.2.7:1080 was not kept: no keyring answers (no "
              "session bus to reach a keyring on). The proxy is kept without its password.");
    EXPECT_TRUE(model.addProxy("https://192.0.2.8:443"));
    EXPECT_EQ(tested.rows().back().address, "https://192.0.2.8:443");
}

// A proxy that carries plain HTTP only is kept with its mark, and a new test's word replaces
// the old one.
TEST_F(TestedModelTest, NoHttpsMarkFollowsTheLatestTest) {
    tester.noHttps = true;
    tested.append({"192.0.2.7:80", "Peru (anonymous)", "Not Tested", "N/A"});
    EXPECT_TRUE(model.addProxy("192.0.2.5:80"));
    ASSERT_EQ(tested.size(), 2u);
    EXPECT_EQ(tested.row(1)->country, "<no HTTPS>");
    model.selected = 0;
    model.contextMenu(Menu::TestProxy);
    EXPECT_EQ(tested.row(1)->country, "Peru (anonymous) <no HTTPS>");
    EXPECT_NE(fileText(kMyProxiesFile).find("192.0.2.7:80->Peru (anonymous) <no HTTPS>"),
              std::string::npos);
    tester.noHttps = false;
    model.selected = 1;
    model.contextMenu(Menu::TestProxy);
    EXPECT_EQ(tested.row(1)->country, "Peru (anonymous)");
}

TEST_F(TestedModelTest, DoubleClick) {
    setRows({"192.0.2.1:80", "192.0.2.2:3128"});
    model.selected = 1;
    RegDwordValue(st::kUseProxy).Set(0);
    RegStringValue(st::kProxyName).Set("192.0.2.1:80");
    model.switchToSelected();
    EXPECT_EQ(matching.editText(), "192.0.2.2:3128");
    EXPECT_TRUE(control.upstreams.empty());
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), "192.0.2.1:80");

    RegDwordValue(st::kUseProxy).Set(1);
    model.switchToSelected();
    ASSERT_EQ(control.upstreams.size(), 1u);
    EXPECT_EQ(control.upstreams[0], std::make_pair(std::string("192.0.2.2"), 3128));
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), "192.0.2.2:3128");
    EXPECT_EQ(model.currentProxyHost, "192.0.2.2");
}

TEST_F(TestedModelTest, RotationSwitchesToReachableCandidate) {
    Listener inUse, next;
    setRows({inUse.address(), next.address()});
    RegDwordValue(st::kUseProxy).Set(1);
    RegStringValue(st::kProxyName).Set(inUse.address() + "->Peru");
    const int threads = threadCount();

    const auto r = model.rotationStep();
    EXPECT_EQ(r.kind, TestedProxiesModel::Rotation::Switched);
    EXPECT_EQ(r.candidate, next.address());
    EXPECT_EQ(threadCount(), threads);  // the probe's thread is gone
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), next.address());
    EXPECT_EQ(matching.editText(), next.address());
    EXPECT_EQ(control.upstreams,
              (std::vector<std::pair<std::string, int>>{{"127.0.0.1", next.port()}}));
    EXPECT_EQ(model.currentProxyHost, "127.0.0.1");

    // The last row in use: the first row is next (found without case, by prefix).
    const auto back = model.rotationStep();
    EXPECT_EQ(back.kind, TestedProxiesModel::Rotation::Switched);
    EXPECT_EQ(back.candidate, inUse.address());
}

// Rows marked no-HTTPS are passed over while one without the mark is there.
TEST_F(TestedModelTest, RotationPassesOverProxiesWithoutHttps) {
    Listener inUse, plain, next;
    tested.removeAll();
    tested.append({inUse.address(), "Peru", "Not Tested", "N/A"});
    tested.append({plain.address(), "Peru <no HTTPS>", "Not Tested", "N/A"});
    tested.append({next.address(), "Chile", "Not Tested", "N/A"});
    RegDwordValue(st::kUseProxy).Set(1);
    RegStringValue(st::kProxyName).Set(inUse.address());
    EXPECT_EQ(model.rotationStep().candidate, next.address());
    EXPECT_EQ(model.rotationStep().candidate, inUse.address());
    // Only marked ones besides the one in use: it stays with itself.
    tested.removeAddress(next.address());
    EXPECT_EQ(model.rotationStep().candidate, inUse.address());
    // All marked: the next one, as before.
    tested.removeAll();
    tested.append({inUse.address(), "<no HTTPS>", "Not Tested", "N/A"});
    tested.append({plain.address(), "<no HTTPS>", "Not Tested", "N/A"});
    EXPECT_EQ(model.rotationStep().candidate, plain.address());
}

TEST_F(TestedModelTest, RotationRemovesUnreachableCandidate) {
    Listener inUse, after;
    const std::string closed = "127.0.0.1:" + std::to_string(cl::test::freePort());
    setRows({inUse.address(), closed, after.address()});
    RegDwordValue(st::kUseProxy).Set(1);
    RegStringValue(st::kProxyName).Set(inUse.address());
    const int threads = threadCount();

    const auto r = model.rotationStep();
    EXPECT_EQ(r.kind, TestedProxiesModel::Rotation::Removed);
    EXPECT_EQ(r.candidate, closed);
    EXPECT_EQ(threadCount(), threads);
    EXPECT_EQ(addresses(), (Strings{inUse.address(), after.address()}));
    EXPECT_EQ(fileText(kMyProxiesFile), myProxiesText(tested.rows()));
    EXPECT_EQ(RegStringValue(st::kProxyName).Get(), inUse.address());
    EXPECT_TRUE(control.upstreams.empty());
}

// A candidate that never answers within the bound fails, and the probe is still joined.
TEST_F(TestedModelTest, RotationProbeIsBounded) {
    Listener inUse;
    Listener full(0);
    // Fill the accept queue so that a further connect gets no answer.
    ASSERT_TRUE(full.fill());
    ::usleep(100 * 1000);
    setRows({inUse.address(), full.address()});
    RegDwordValue(st::kUseProxy).Set(1);
    RegStringValue(st::kProxyName).Set(inUse.address());
    model.setProbeBound(std::chrono::milliseconds(300));
    const int threads = threadCount();

    const auto r = model.rotationStep();
    EXPECT_EQ(r.kind, TestedProxiesModel::Rotation::Removed);
    EXPECT_EQ(threadCount(), threads);
}

TEST_F(TestedModelTest, RotationDoesNothingWithoutProxyInUseOrProtection) {
    Listener a, b;
    setRows({a.address(), b.address()});
    RegDwordValue(st::kUseProxy).Set(1);
    RegStringValue(st::kProxyName).Set("192.0.2.99:80");
    EXPECT_EQ(model.rotationStep().kind, TestedProxiesModel::Rotation::NotInList);
    RegStringValue(st::kProxyName).Set("");
    EXPECT_EQ(model.rotationStep().kind, TestedProxiesModel::Rotation::NotInList);
    RegStringValue(st::kProxyName).Set(a.address());
    RegDwordValue(st::kUseProxy).Set(0);
    EXPECT_EQ(model.rotationStep().kind, TestedProxiesModel::Rotation::ProtectionOff);
    EXPECT_EQ(tested.size(), 2u);
    EXPECT_TRUE(control.upstreams.empty());
}

TEST(AvailabilityProbeTest, Results) {
    Listener open;
    EXPECT_TRUE(probeAvailable(open.address()));
    EXPECT_TRUE(probeAvailable("localhost:" + std::to_string(open.port())));
    EXPECT_FALSE(probeAvailable("127.0.0.1:" + std::to_string(cl::test::freePort())));
    EXPECT_FALSE(probeAvailable("127.0.0.1:" + std::to_string(open.port() + 65536)));
    AvailabilityProbe probe(open.address());
    EXPECT_EQ(probe.result(), "");
    probe.start();
    EXPECT_TRUE(probe.waitPassed(kProbeBound));
    EXPECT_EQ(probe.result(), "Available");
}

// The bound holds for a name whose lookup does not end: the wait stops at the bound, and
// the thread still in the lookup finishes later on its own.
TEST(AvailabilityProbeTest, ALookupThatHangsEndsAtTheBound) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, open = false, left = false;
    };
    auto gate = std::make_shared<Gate>();
    Listener listening;
    const AvailabilityProbe::Resolver stuck = [gate](const std::string&) {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->left = true;
        gate->changed.notify_all();
        return cl::platform::net::inetAddr("127.0.0.1");
    };
    auto probe = std::make_unique<AvailabilityProbe>(
        "proxy.invalid:" + std::to_string(listening.port()), stuck);
    probe->start();
    {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->entered; });
    }
    // The wait and the end of the probe object, while the lookup still hangs.
    auto waited = std::async(std::launch::async, [&] {
        const bool passed = probe->waitPassed(std::chrono::milliseconds(200));
        const std::string result = probe->result();
        probe.reset();
        return std::make_pair(passed, result);
    });
    const bool returned = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    ASSERT_TRUE(returned) << "the wait outlived its bound by far";
    EXPECT_EQ(waited.get(), std::make_pair(false, std::string(kProbeNotAvailable)));
    std::unique_lock lock(gate->mutex);
    EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->left; }));
}

}  // namespace
