// The manual protection controller against a real relay, two real tinyproxies and an origin:
// what the browsers are pointed at, which proxy carries the next request, the settings,
// Tunewright's words and the messages.
#include "protection/ProtectionController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/UniqueFd.h"
#include "platform/inet/ConnectionOptions.h"
#include "proxylist/ProxyPasswords.h"
#include "relay/LocalProxyRelay.h"
#include "tests/protection/ProtectionFixture.h"
#include "tests/support/Keyring.h"
#include "tests/support/Net.h"

namespace cl::protection {
namespace {

namespace st = core::settings;
namespace inet = platform::inet;

// Records every message the controller shows, so tests can compare the exact list.
class Messages : public proxylist::MessageSink {
  public:
    void showMessage(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Runs the controller against a real relay. The view callbacks log each on/off state, each host
// shown and each combo entry selected.
class ControllerTest : public test::ProtectionFixture {
  protected:
    void SetUp() override {
        ProtectionFixture::SetUp();
        // Three callbacks in order: the on/off state, the host text, the selected entry. Each
        // appends to its own vector.
        controller_.setView({[this](bool on) { states_.push_back(on); },
                             [this](const std::string& host) { hosts_.push_back(host); },
                             [this](const std::string& entry) { selected_.push_back(entry); }});
    }
    static std::uint32_t useProxy() { return core::RegDwordValue(st::kUseProxy, 7).Get(); }
    static std::string proxyName() { return core::RegStringValue(st::kProxyName).Get(); }
    // The flags and proxy the connection in use now holds (1 = direct, 3 = proxy).
    static std::uint32_t browserFlags() {
        return inet::currentConnectionOptions().flags.value_or(0);
    }
    // The address the browsers must hold while protection is on.
    std::string relayText() const { return "127.0.0.1:" + std::to_string(localPort_); }

    // Declared before controller_, so the language builds relay_ and messages_ before they are
    // passed to its constructor.
    relay::LocalProxyRelay relay_;
    Messages messages_;
    ProtectionController controller_{relay_, messages_};
    std::vector<bool> states_;
    std::vector<std::string> hosts_, selected_;
};

// A proxy with a user: Enable and a switch give the relay the password the keyring holds
// for it; ProxyName never holds one, even when the text did.
TEST_F(ControllerTest, TheRelayGetsThePasswordFromTheKeyring) {
    // Skips when the tools for a private keyring are not installed.
    if (!test::PrivateKeyring::installed()) GTEST_SKIP() << "no dbus-daemon/gnome-keyring";
    test::PrivateKeyring desktop(world_.dir());
    ASSERT_TRUE(desktop.ready()) << desktop.why();
    const std::string password = "s3cret-of-the-relay";
    test::Tinyproxy third(world_.dir() + "/third",
                          "ViaProxyName \"third\"\nBasicAuth alice " + password);
    ASSERT_TRUE(third.running());
    // Stores alice's password through the module under test; an empty notice is required before
    // going on.
    const proxylist::KeptAddress kept =
        proxylist::keepPassword("alice:" + password + "@" + third.address());
    ASSERT_EQ(kept.notice, "");
    // The record names the user but not the password, so the relay can only log in with the
    // keyring's copy.
    const std::string record = "http://alice@" + third.address() + "->Nowhere (anonymous)";

    ASSERT_TRUE(controller_.toggle(record));
    EXPECT_EQ(viaThroughRelay(), "third");
    EXPECT_EQ(proxyName(), record);
    controller_.switchTo(recordOf(first_));
    EXPECT_EQ(viaThroughRelay(), "first");
    controller_.setUpstream(kept.text);
    EXPECT_EQ(viaThroughRelay(), "third");
    // Even given the password inline, the relay works and ProxyName keeps the text without the
    // password.
    controller_.switchTo("alice:" + password + "@" + third.address() + "->Nowhere");
    EXPECT_EQ(viaThroughRelay(), "third");
    EXPECT_EQ(proxyName(), "alice@" + third.address() + "->Nowhere");
    controller_.disable();
    // After disable, no file under the prefix may contain the password.
    EXPECT_EQ(test::filesHolding(world_.prefix(), password), std::vector<std::string>{});
}

// Enable, the four ways of switching, disable, and the off state. Each step is checked through the
// relay, the settings, the view callbacks and Tunewright's lines.
TEST_F(ControllerTest, EnableSwitchDisable) {
    const std::string firstRecord = recordOf(first_);
    ASSERT_TRUE(controller_.toggle(firstRecord));
    EXPECT_TRUE(controller_.enabled());
    EXPECT_EQ(viaThroughRelay(), "first");
    EXPECT_EQ(useProxy(), 1u);
    EXPECT_EQ(proxyName(), firstRecord);
    EXPECT_EQ(states_, std::vector<bool>{true});
    EXPECT_EQ(hosts_, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(browserFlags(), 3u);
    EXPECT_EQ(inet::currentConnectionOptions().proxyServer.value_or(""), relayText());
    EXPECT_TRUE(waitForWord("2config_invisible"));
    EXPECT_TRUE(messages_.shown.empty());

    // Each way of switching: the relay keeps listening, the next request takes the new proxy.
    struct Switch {
        const char* how;
        const test::Tinyproxy& to;
    };
    const Switch switches[] = {{"switchTo", second_},
                               {"setUpstream", first_},
                               {"switchTo", first_},
                               {"setUpstream", second_}};
    for (const auto& s : switches) {
        SCOPED_TRACE(std::string(s.how) + " " + s.to.address());
        if (std::string(s.how) == "switchTo") {
            controller_.switchTo(s.to.address());
            // switchTo writes the text it is given to ProxyName.
            EXPECT_EQ(proxyName(), s.to.address());
        } else {
            controller_.setUpstream(s.to.address());
        }
        // Tells the targets apart by object address, not by port text.
        EXPECT_EQ(viaThroughRelay(), &s.to == &first_ ? "first" : "second");
        // The same port after each switch: the relay keeps listening where it was.
        EXPECT_EQ(relay_.localPort(), localPort_);
    }
    // Switching sends no further state callback.
    EXPECT_EQ(states_, std::vector<bool>{true});

    // Disable works whatever the combo shows, the placeholder included.
    EXPECT_FALSE(controller_.toggle(kComboPlaceholder));
    EXPECT_FALSE(controller_.enabled());
    EXPECT_FALSE(accepts(localPort_));
    EXPECT_EQ(useProxy(), 0u);
    EXPECT_EQ(browserFlags(), 1u);
    EXPECT_TRUE(waitForWord("3unconfig_invisible"));
    EXPECT_EQ(states_, (std::vector<bool>{true, false}));
    EXPECT_EQ(hosts_.back(), "");
    EXPECT_TRUE(messages_.shown.empty());

    // While off a switch changes nothing; the next enable uses the text it is given.
    const std::string lastInUse = proxyName();
    // While off, switching neither writes ProxyName nor starts the relay.
    controller_.switchTo(second_.address());
    EXPECT_EQ(proxyName(), lastInUse);
    EXPECT_FALSE(accepts(localPort_));
    ASSERT_TRUE(controller_.toggle(second_.address()));
    EXPECT_EQ(viaThroughRelay(), "second");
    controller_.disable();
    EXPECT_FALSE(accepts(localPort_));
    EXPECT_EQ(useProxy(), 0u);
    // The earlier toggle off and the disable above each logged one unconfigure line; this second
    // disable must add none, so the count stays at 2.
    controller_.disable();  // nothing when off
    EXPECT_TRUE(waitForWord("3unconfig_invisible", 2));
    EXPECT_EQ(countOf(words(), "3unconfig_invisible"), 2);
}

// The placeholder shows the select message and changes nothing. Empty text shows the no-proxy
// message and also sends the browsers direct.
TEST_F(ControllerTest, EnableRefusals) {
    struct Case {
        const char* comboText;
        const char* message;
        const char* word;  // Tunewright's start, or none
    };
    const Case cases[] = {
        {kComboPlaceholder, kMsgSelectProxy, nullptr},
        {"", kMsgNoProxy, "3unconfig_invisible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        messages_.shown.clear();
        states_.clear();
        // UseProxy is written as 0 so each case starts from off.
        core::RegDwordValue off(st::kUseProxy);
        off.Set(0);
        off.Write();
        EXPECT_FALSE(controller_.toggle(c.comboText));
        EXPECT_EQ(messages_.shown, std::vector<std::string>{c.message});
        EXPECT_FALSE(controller_.enabled());
        EXPECT_FALSE(accepts(localPort_));
        EXPECT_EQ(useProxy(), 0u);
        // Only a case with a word changes state and browsers; the other leaves everything as it
        // was.
        if (c.word) {
            EXPECT_EQ(states_, std::vector<bool>{false});
            EXPECT_EQ(hosts_.back(), "");
            EXPECT_EQ(browserFlags(), 1u);
            EXPECT_TRUE(waitForWord(c.word));
        } else {
            EXPECT_TRUE(states_.empty());  // unchanged
            EXPECT_TRUE(words().empty());
        }
    }
}

TEST_F(ControllerTest, ARelayThatCannotStartLeavesProtectionOffAndTheBrowsersDirect) {
    int taken = 0;
    const int holder = test::listenLoopback(4, taken);
    ASSERT_GE(holder, 0);
    const platform::UniqueFd holding(holder);
    // A port another program holds, and LocalPort values no port could be.
    for (const std::uint32_t port : {static_cast<std::uint32_t>(taken), 0u, 65536u + 8080u}) {
        SCOPED_TRACE(port);
        messages_.shown.clear();
        states_.clear();
        hosts_.clear();
        core::RegDwordValue(st::kLocalPort).Set(port);
        // ProxyName must still read "earlier" after a failed enable.
        core::RegStringValue(st::kProxyName).Set("earlier");
        // Baseline count, since each iteration adds one unconfigure line.
        const int unconfigured = countOf(words(), "3unconfig_invisible");

        EXPECT_FALSE(controller_.toggle(recordOf(first_)));
        EXPECT_EQ(messages_.shown, std::vector<std::string>{kMsgCannotStart});
        EXPECT_FALSE(controller_.enabled());
        EXPECT_FALSE(relay_.IsRunning());
        EXPECT_EQ(useProxy(), 0u);
        EXPECT_EQ(proxyName(), "earlier");
        EXPECT_EQ(states_, std::vector<bool>{false});
        EXPECT_EQ(hosts_, std::vector<std::string>{""});
        EXPECT_EQ(browserFlags(), 1u);
        EXPECT_TRUE(waitForWord("3unconfig_invisible", unconfigured + 1));
        // The browsers were never pointed at a port that is not ours.
        EXPECT_EQ(countOf(words(), "2config_invisible"), 0);
    }
}

// While on, reapply takes the proxy back from ProxyName and points the browsers again. While off,
// it writes UseProxy 0, selects nothing and takes Internet Explorer off.
TEST_F(ControllerTest, Reapply) {
    // On: the proxy in use comes back as ProxyName says, and the browsers are pointed again.
    ASSERT_TRUE(controller_.toggle(recordOf(first_)));
    ASSERT_TRUE(waitForWord("2config_invisible"));
    core::RegStringValue(st::kProxyName).Set(recordOf(second_));
    // ProxyName was changed behind the controller, so reapply must select and use the second
    // proxy.
    controller_.reapply();
    EXPECT_EQ(selected_, std::vector<std::string>{recordOf(second_)});
    EXPECT_EQ(useProxy(), 1u);
    EXPECT_EQ(viaThroughRelay(), "second");
    EXPECT_EQ(browserFlags(), 3u);
    EXPECT_TRUE(waitForWord("2config_invisible", 2));

    // Off: UseProxy written 0 and Internet Explorer taken off the relay.
    controller_.disable();
    controller_.reapply();
    // Still only the selection from the on case.
    EXPECT_EQ(selected_.size(), 1u);
    EXPECT_EQ(useProxy(), 0u);
    EXPECT_FALSE(accepts(localPort_));
    EXPECT_TRUE(waitForWord("6IE_unconfig"));
}

// shutdownProtection stops the relay, calls the service-stop callback once and sends the browsers
// direct, but leaves UseProxy as it was. The Tunewright word depends on whether protection was on.
TEST_F(ControllerTest, ShutdownWords) {
    struct Case {
        bool enable;
        const char* word;
    };
    for (const Case c : {Case{true, "3unconfig_invisible"}, Case{false, "6IE_unconfig"}}) {
        SCOPED_TRACE(c.word);
        if (c.enable) {
            ASSERT_TRUE(controller_.toggle(recordOf(first_)));
        }
        const int before = countOf(words(), c.word);
        int serviceStops = 0;
        shutdownProtection(relay_, [&] { ++serviceStops; });
        EXPECT_EQ(serviceStops, 1);
        EXPECT_FALSE(relay_.IsRunning());
        EXPECT_FALSE(accepts(localPort_));
        EXPECT_EQ(browserFlags(), 1u);
        EXPECT_EQ(useProxy(), c.enable ? 1u : 0u);  // left as it was
        EXPECT_TRUE(waitForWord(c.word, before + 1));
        // Resets UseProxy so the next case starts off.
        core::RegDwordValue(st::kUseProxy).Set(0);
    }
    // An empty callback is accepted.
    shutdownProtection(relay_, {});  // no service to stop
    // 2 because the off case already logged one.
    EXPECT_TRUE(waitForWord("6IE_unconfig", 2));
}

}  // namespace
}  // namespace cl::protection
