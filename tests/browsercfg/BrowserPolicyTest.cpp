// The policy flows with dummy browsers of the test's own. A Firefox is a process holding its
// profile's lock: only the one holding a profile the flow edits is ever ended.
#include "browsercfg/BrowserPolicy.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/inet/ConnectionOptions.h"
#include "tests/support/DummyBrowsers.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace settings = cl::core::settings;
using namespace cl::browsercfg;

// The starting prefs.js holds one unrelated pref and no proxy type, so mozillaConfigured() is
// false until a flow writes kType1.
const std::string kPrefs = "user_pref(\"browser.startup.page\", 0);\n";
// mozillaConfigured() searches for this exact line; the bruteforce test writes it by hand so there
// is something to take off.
const std::string kType1 = "user_pref(\"network.proxy.type\", 1);";

// Records every message it is asked. With no answer set, ask returns false, so a test that expects
// no prompt still gets a negative answer if one appears.
struct RecordingPrompt : WarningPrompt {
    std::function<bool(Browser, const std::string&)> answer;
    std::vector<std::string> messages;
    bool laterWordTookEffect = false;  // while the warning was open
    bool ask(Browser b, const std::string& message) override {
        messages.push_back(message);
        return answer ? answer(b, message) : false;
    }
    // Set by a test to report that a later word took effect while this warning was open; the flow
    // must then stop changing anything.
    bool overtaken() const override { return laterWordTookEffect; }
};

class BrowserPolicyTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        // Two relative profiles are written, with p.default marked Default=1. The tests show that
        // only p.default's prefs.js (prefs_) is edited, while q.other serves as the profile that
        // is not edited.
        const std::string root = world_.home() + "/.mozilla/firefox";
        prefs_ = root + "/p.default/prefs.js";
        fs::create_directories(root + "/p.default");
        fs::create_directories(root + "/q.other");
        ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, kPrefs));
        ASSERT_TRUE(cl::platform::writeFileAtomic(
            root + "/profiles.ini",
            "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\nDefault=1\n\n"
            "[Profile1]\nName=other\nIsRelative=1\nPath=q.other\n"));
        // The Opera ini holds only an empty [Proxy] section; operaConfigured() looks for "Use
        // HTTP=1" in it.
        opera_ = world_.home() + "/.opera/Opera6.ini";
        fs::create_directories(fs::path(opera_).parent_path());
        ASSERT_TRUE(cl::platform::writeFileAtomic(opera_, "[Proxy]\r\n"));
    }
    // Both helpers use 0 as the default, so get() on a value that was never written returns 0.
    static void set(const char* path, unsigned v) { cl::core::RegDwordValue(path, 0).Set(v); }
    static unsigned get(const char* path) { return cl::core::RegDwordValue(path, 0).Get(); }
    bool mozillaConfigured() const {
        return cl::platform::readFile(prefs_).value_or("").find(kType1) != std::string::npos;
    }
    // A Firefox running on the profile the flow edits, or on the other one.
    std::unique_ptr<cl::test::LockHolder> firefoxOn(const char* profile) {
        // Holding the profile's .parentlock is what makes the holder count as a running browser on
        // that profile; the EXPECT reports a lock that could not be taken.
        auto holder = std::make_unique<cl::test::LockHolder>(world_.home() + "/.mozilla/firefox/" +
                                                             profile + "/.parentlock");
        EXPECT_TRUE(holder->holding());
        return holder;
    }
    bool operaConfigured() const {
        return cl::platform::readFile(opera_).value_or("").find("Use HTTP=1") != std::string::npos;
    }

    // The dummies are started inside the test's own directory and are found again by name.
    cl::test::DummyBrowsers dummies_{world_.dir()};
    RecordingPrompt prompt_;
    std::string prefs_, opera_;
};

// RememberMozilla is Automatic: the holder of the edited profile must be ended without a prompt.
// The holder of q.other and the processes that are only named like browsers must survive.
TEST_F(BrowserPolicyTest, AutomaticEndsOnlyTheBrowserHoldingTheEditedProfile) {
    set(settings::kMozilla, 1);
    set(settings::kRememberMozilla, kPolicyAutomatic);
    const auto edited = firefoxOn("p.default");
    const auto other = firefoxOn("q.other");
    // Called firefox, holding no profile of ours: a Snap's or Flatpak's, say.
    const auto namesake = dummies_.start("firefox");
    const auto stranger = dummies_.start("thunderbird");
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    EXPECT_TRUE(edited->ended());
    // The negative checks wait a bounded 100 ms for an end that must not come; the positive checks
    // use ended() without an argument.
    EXPECT_FALSE(other->ended(std::chrono::milliseconds(100)));
    EXPECT_TRUE(dummies_.running(namesake));
    EXPECT_TRUE(dummies_.running(stranger));
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(mozillaConfigured());
    // Internet Explorer always comes first, whatever the browsers.
    EXPECT_EQ(cl::platform::inet::queryConnectionOptions("").flags, 3u);
}

// RememberMozilla and RememberOpera are never written, so they read 0, which is the ask policy.
// With nothing running there is nobody to ask, and both browsers are configured and then
// unconfigured.
TEST_F(BrowserPolicyTest, AskWithoutARunningBrowserConfiguresSilently) {
    set(settings::kMozilla, 1);
    set(settings::kOpera, 1);
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(mozillaConfigured());
    EXPECT_TRUE(operaConfigured());
    ApplyBrowserPolicy(Direction::Unconfigure, prompt_);
    EXPECT_FALSE(mozillaConfigured());
    EXPECT_FALSE(operaConfigured());
    EXPECT_EQ(cl::platform::inet::queryConnectionOptions("").flags, 1u);
}

TEST_F(BrowserPolicyTest, AskCancelLeavesTheBrowserAndRememberMakesItNoAction) {
    set(settings::kMozilla, 1);
    // A Firefox on a profile the flow does not edit is no reason to ask.
    const auto other = firefoxOn("q.other");
    const auto namesake = dummies_.start("firefox");
    // Only the q.other holder and the dummy named firefox are running, so neither direction
    // prompts, and both processes survive.
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(mozillaConfigured());
    ApplyBrowserPolicy(Direction::Unconfigure, prompt_);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_FALSE(other->ended(std::chrono::milliseconds(100)));
    EXPECT_TRUE(dummies_.running(namesake));

    const auto ff = firefoxOn("p.default");
    // Cancel with the check box ticked; the answer is false, so the browser is neither ended nor
    // configured, and the policy is stored as no action.
    prompt_.answer = [&](Browser b, const std::string& m) {
        WarningModel(b, m).cancel(true);
        return false;
    };
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0], browserInfo(Browser::Mozilla).configureMessage);
    EXPECT_FALSE(ff->ended(std::chrono::milliseconds(100)));
    EXPECT_FALSE(mozillaConfigured());
    EXPECT_EQ(get(settings::kRememberMozilla), kPolicyNoAction);
    // The next change leaves it alone without asking.
    ApplyBrowserPolicy(Direction::Unconfigure, prompt_);
    // The count stays at 1 because the stored no-action policy skips the prompt on the next
    // change.
    EXPECT_EQ(prompt_.messages.size(), 1u);
    EXPECT_FALSE(ff->ended(std::chrono::milliseconds(100)));
}

TEST_F(BrowserPolicyTest, AskCloseBrowserWithRememberEndsItAndBecomesAutomatic) {
    set(settings::kMozilla, 1);
    const auto first = firefoxOn("p.default");
    prompt_.answer = [&](Browser b, const std::string& m) {
        // Close Browser with the check box ticked answers true, ends the holder and stores
        // Automatic.
        WarningModel(b, m).closeBrowser(true);
        return true;
    };
    ApplyBrowserPolicy(Direction::Unconfigure, prompt_);
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0], browserInfo(Browser::Mozilla).unconfigureMessage);
    EXPECT_TRUE(first->ended());
    EXPECT_EQ(get(settings::kRememberMozilla), kPolicyAutomatic);
    // Without the check box the policy stays "ask".
    set(settings::kRememberMozilla, kPolicyAsk);
    const auto second = firefoxOn("p.default");
    prompt_.answer = [&](Browser b, const std::string& m) {
        WarningModel(b, m).closeBrowser(false);
        return true;
    };
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    EXPECT_TRUE(second->ended());
    // Closing without the check box ends the browser and configures it, but RememberMozilla keeps
    // kPolicyAsk.
    EXPECT_EQ(get(settings::kRememberMozilla), kPolicyAsk);
    EXPECT_TRUE(mozillaConfigured());
}

// A later word took effect while the warning stayed open (it waited out its turn): whatever the
// answer, this word changes nothing more, neither the asked browser nor the ones after it.
TEST_F(BrowserPolicyTest, AWordOvertakenWhileItsWarningWasOpenStopsThere) {
    set(settings::kMozilla, 1);
    set(settings::kOpera, 1);
    set(settings::kRememberOpera, kPolicyAutomatic);
    const auto ff = firefoxOn("p.default");
    // With RememberOpera set to Automatic, Opera would be closed if the flow reached it; the
    // overtaken word must stop before Opera.
    const auto op = dummies_.start("opera");
    prompt_.laterWordTookEffect = true;
    prompt_.answer = [](Browser, const std::string&) { return true; };
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    // Only the Mozilla warning was shown. The flow stopped after that answer even though the
    // answer was true.
    EXPECT_EQ(prompt_.messages.size(), 1u);
    EXPECT_FALSE(ff->ended(std::chrono::milliseconds(100)));
    EXPECT_TRUE(dummies_.running(op));
    EXPECT_FALSE(mozillaConfigured());
    EXPECT_FALSE(operaConfigured());
}

TEST_F(BrowserPolicyTest, NoActionAndUnselectedBrowsersAreNeverTouched) {
    set(settings::kMozilla, 1);
    set(settings::kRememberMozilla, kPolicyNoAction);
    set(settings::kOpera, 0);
    set(settings::kRememberOpera, kPolicyAutomatic);
    const auto ff = firefoxOn("p.default");
    const auto op = dummies_.start("opera");
    // The first run uses kPolicyNoAction, and the second run, after the next line, uses 7; neither
    // run may prompt, end or configure anything. Opera is unselected despite its Automatic policy.
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    set(settings::kRememberMozilla, 7);  // any other value means no action too
    ApplyBrowserPolicy(Direction::Configure, prompt_);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_FALSE(ff->ended(std::chrono::milliseconds(100)));
    EXPECT_TRUE(dummies_.running(op));
    EXPECT_FALSE(mozillaConfigured());
    EXPECT_FALSE(operaConfigured());
}

TEST_F(BrowserPolicyTest, BruteforceClosesSelectedBrowsersWithoutAsking) {
    set(settings::kRememberMozilla, kPolicyNoAction);
    const auto ff = firefoxOn("p.default");
    const auto namesake = dummies_.start("firefox");
    const auto op = dummies_.start("opera");
    // Nothing is selected, since kMozilla was never written, so only the connection options
    // change; the next bruteforce pass must also leave the holder and Opera alone.
    ApplyBrowserPolicy(Direction::Configure, prompt_);  // nothing selected: only IE
    BruteforceUnconfigure();
    EXPECT_FALSE(ff->ended(std::chrono::milliseconds(100)));
    EXPECT_TRUE(dummies_.running(op));
    EXPECT_EQ(cl::platform::inet::queryConnectionOptions("").flags, 1u);

    // Selected: closed and taken off, whatever the policy.
    ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, kPrefs + kType1 + "\n"));
    set(settings::kMozilla, 1);
    // Mozilla is now selected while its policy is still no action, yet it is closed and
    // unconfigured without a prompt. The dummy named firefox, which holds no profile, keeps
    // running.
    BruteforceUnconfigure();
    EXPECT_TRUE(ff->ended());
    EXPECT_TRUE(dummies_.running(namesake));
    EXPECT_TRUE(dummies_.running(op));
    EXPECT_FALSE(mozillaConfigured());
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(BrowserPolicyTest, SettingsModelReadsWritesAndClosesNow) {
    set(settings::kRememberMozilla, 1);
    set(settings::kRememberNetscape, 0);
    set(settings::kRememberOpera, 5);
    // The model maps the stored values 1, 0 and 5 to Automatic, Ask and NoAction; a value outside
    // the known ones reads as no action.
    SettingsModel model;
    EXPECT_EQ(model.policy(Browser::Mozilla), kPolicyAutomatic);
    EXPECT_EQ(model.policy(Browser::Netscape), kPolicyAsk);
    EXPECT_EQ(model.policy(Browser::Opera), kPolicyNoAction);
    model.setPolicy(Browser::Mozilla, kPolicyAsk);
    // save writes every browser's policy, so Opera's stored 5 becomes kPolicyNoAction even though
    // the test never changed it.
    model.save();
    EXPECT_EQ(get(settings::kRememberMozilla), kPolicyAsk);
    EXPECT_EQ(get(settings::kRememberOpera), kPolicyNoAction);

    // Close Now ends the browser and follows UseProxy, whatever the selection.
    const auto ff = firefoxOn("p.default");
    set(settings::kUseProxy, 1);
    // closeNow is static and ignores kMozilla, which is unset here; with UseProxy at 1 it ends the
    // holder and configures the profile.
    SettingsModel::closeNow(Browser::Mozilla);
    EXPECT_TRUE(ff->ended());
    EXPECT_TRUE(mozillaConfigured());
    set(settings::kUseProxy, 0);
    // With UseProxy at 0 the same call takes the proxy type off again; the holder has already
    // ended.
    SettingsModel::closeNow(Browser::Mozilla);
    EXPECT_FALSE(mozillaConfigured());
}

}  // namespace
