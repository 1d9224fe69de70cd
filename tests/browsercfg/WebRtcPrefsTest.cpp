// WebRTC through the proxy only while protected: Firefox's prefs.js statement and the Chromium
// family's Preferences member are set by the configure flow and given back, as the user had
// them, by the unconfigure flow, on real files in the test's own HOME.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browsercfg/BrowserPolicy.h"
#include "browsercfg/ChromiumPrefs.h"
#include "browsercfg/MozillaFamily.h"
#include "browsercfg/PrefsEdit.h"
#include "browsercfg/SavedPrefs.h"
#include "browsercfg/WebRtcExposure.h"
#include "core/PlatformFacts.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "tests/support/AsUnprivileged.h"
#include "tests/support/DummyBrowsers.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace settings = cl::core::settings;
using namespace cl::browsercfg;

const std::string kKey = "user_pref(\"media.peerconnection.ice.proxy_only_if_behind_proxy\"";
const std::string kOn = kKey + ", true);";
const std::string kOff = kKey + ", false);";
const std::string kHead =
    "// Mozilla User Preferences\n\nuser_pref(\"browser.startup.page\", 0);\n";
const std::string kPolicyOn = "\"disable_non_proxied_udp\"";

struct NoPrompt : WarningPrompt {
    bool ask(Browser, const std::string&) override { return false; }
};

std::string bytes(const std::string& path) {
    return cl::platform::readFile(path).value_or("<missing>");
}

// Every WebRTC statement of a prefs.js, in order, exactly as written.
std::vector<std::string> webRtcStatements(std::string text) {
    std::vector<std::string> out;
    for (std::size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1))
        out.push_back(text.substr(at, text.find(");", at) + 2 - at));
    return out;
}

// A pid that no process has now.
pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

class WebRtcPrefsTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        cl::core::RegDwordValue(settings::kLocalPort).Set(18080);
        cl::core::RegDwordValue(settings::kMozilla).Set(1);
        cl::core::RegDwordValue(settings::kRememberMozilla).Set(1);
        // The policy closes running Firefoxes: only this test's own, never those of the tests
        // that run beside it.
        cl::test::scopeProcessesToThisTest();
        prefs_ = world_.home() + "/.mozilla/firefox/p.default/prefs.js";
        fs::create_directories(fs::path(prefs_).parent_path());
    }
    // The flows the words "2config_invisible" and "3unconfig_invisible" run.
    void enable() { ApplyBrowserPolicy(Direction::Configure, prompt_); }
    void disable() { ApplyBrowserPolicy(Direction::Unconfigure, prompt_); }

    std::string chromiumProfile(const std::string& family, const std::string& profile,
                                const std::string& json) {
        const std::string dir = world_.home() + "/.config/" + family + "/" + profile;
        fs::create_directories(dir);
        EXPECT_TRUE(cl::platform::writeFileAtomic(dir + "/Preferences", json));
        return dir + "/Preferences";
    }
    // The browser's single-instance lock, naming a process of this host.
    void lockFamily(const std::string& family, pid_t pid) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const std::string lock = world_.home() + "/.config/" + family + "/SingletonLock";
        fs::remove(lock);
        fs::create_symlink(std::string(host) + "-" + std::to_string(pid), lock);
    }

    NoPrompt prompt_;
    std::string prefs_;
};

TEST_F(WebRtcPrefsTest, FirefoxGetsTheUsersOwnStatementBackByteForByte) {
    // Root may write a read-only file, so the flows run as a user without privileges who owns
    // the test's world (registry included).
    cl::test::Unprivileged user;
    if (!user.available()) GTEST_SKIP() << "no unprivileged user to run as";
    struct Row {
        const char* name;
        std::string input;
        bool readOnly;
    };
    const Row rows[] = {
        {"absent", kHead, false},
        {"set true", kHead + kOn + "\n", false},
        {"set false", kHead + kOff + "\nuser_pref(\"zz.after\", 1);\n", false},
        {"set false, CR LF file", "// Mozilla\r\n" + kOff + "\r\n", false},
        {"set false, file read-only", kHead + kOff + "\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(prefs_);
        ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, row.input));
        ::chmod(prefs_.c_str(), row.readOnly ? 0444 : 0644);
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(world_.dir(), ec))
            user.own(e.path().string());
        user.own(world_.dir());
        const std::string seen = world_.dir() + "/after-enable";
        const auto ran = user.run([&] {
            cl::platform::Registry::closeForTests();  // the parent's connection stays its own
            enable();
            const bool noted = cl::platform::writeFileAtomic(seen, bytes(prefs_));
            enable();  // a second enable (another proxy) keeps the value kept first
            disable();
            return noted;
        });
        ASSERT_EQ(ran, std::optional<bool>(true));
        cl::platform::Registry::closeForTests();
        const std::string afterEnable = bytes(seen);
        if (row.readOnly)
            EXPECT_EQ(afterEnable, row.input);
        else
            EXPECT_EQ(webRtcStatements(afterEnable), std::vector<std::string>{kOn});
        EXPECT_EQ(webRtcStatements(bytes(prefs_)), webRtcStatements(row.input));
        if (row.readOnly) {
            EXPECT_EQ(bytes(prefs_), row.input);
        }
        EXPECT_TRUE(savedprefs::files(kFirefoxPrefs).empty());
    }
}

TEST_F(WebRtcPrefsTest, FirefoxValueComesBackAfterTheBrowserRewroteItsFile) {
    ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, kHead + kOff + "\n"));
    enable();
    // The browser ran while protected and wrote its preferences out its own way.
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        prefs_, "// Mozilla User Preferences\n\nuser_pref(\"a.b\", 1);\n" + kOn +
                    "\nuser_pref(\"network.proxy.type\", 1);\nuser_pref(\"z.z\", 2);\n"));
    disable();
    EXPECT_EQ(bytes(prefs_), "// Mozilla User Preferences\r\n\r\nuser_pref(\"a.b\", 1);\r\n" +
                                 kOff + "\r\n\r\nuser_pref(\"z.z\", 2);\r\n");
    // Nothing kept any more: a later disable leaves the user's statement alone.
    disable();
    EXPECT_EQ(webRtcStatements(bytes(prefs_)), std::vector<std::string>{kOff});
}

// A prefs.js that states the preference twice: the browser goes by the last statement, so
// that is the one set, and the one given back.
TEST_F(WebRtcPrefsTest, APreferenceStatedTwiceIsSetWhereTheBrowserReadsIt) {
    const std::string other = "user_pref(\"zz.between\", 1);\n";
    for (const std::string& input :
         {kHead + kOn + "\n" + kOff + "\n", kHead + kOff + "\n" + other + kOff + "\n"}) {
        SCOPED_TRACE(input);
        ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, input));
        enable();
        const auto set = webRtcStatements(bytes(prefs_));
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.back(), kOn);
        disable();
        EXPECT_EQ(webRtcStatements(bytes(prefs_)), webRtcStatements(input));
    }
}

// Every enable and disable leaves prefs.js as the first cycle left it, byte for byte: the
// statements each configure appends after CR CR LF, and the empty lines each unconfigure
// leaves, do not pile up. A file with its own proxy port and type statements loses them in
// the first cycle (the edit removes the first of each, whoever wrote it), so its second
// cycle appends where the first replaced; from then on it stays the same too.
TEST_F(WebRtcPrefsTest, PrefsJsIsTheSameAfterEveryCycle) {
    struct Row {
        const char* name;
        std::string input;
        int settlingCycles;
    };
    const Row rows[] = {
        {"no proxy statements", kHead, 1},
        {"the user's WebRTC off, CR LF", "// Mozilla\r\n" + kOff + "\r\n", 1},
        {"the user's own proxy type", kHead + "user_pref(\"network.proxy.type\", 0);\n", 1},
        {"no line end at the end", "user_pref(\"a.b\", 1);", 1},
        {"another proxy in place",
         kHead + "user_pref(\"network.proxy.http\", \"192.0.2.1\");\nuser_pref(\"network.proxy."
                 "http_port\", 3128);\nuser_pref(\"network.proxy.type\", 1);\n",
         2},
    };
    std::string firstOfNoProxy;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, row.input));
        for (int cycle = 1; cycle <= row.settlingCycles; ++cycle) {
            enable();
            disable();
        }
        const std::string settled = bytes(prefs_);
        if (row.input == kHead) firstOfNoProxy = settled;
        for (int cycle = row.settlingCycles + 1; cycle <= row.settlingCycles + 3; ++cycle) {
            enable();
            EXPECT_NE(bytes(prefs_).find("user_pref(\"network.proxy.type\", 1);"),
                      std::string::npos);
            disable();
            EXPECT_EQ(bytes(prefs_), settled) << "cycle " << cycle;
        }
    }
    // The first cycle is the edit as it always was: the http and ssl statements stay after
    // CR CR LF, with the empty lines the removed statements leave.
    EXPECT_EQ(firstOfNoProxy,
              "// Mozilla User Preferences\r\n\r\nuser_pref(\"browser.startup.page\", 0);\r\n"
              "\r\r\nuser_pref(\"network.proxy.http\", \"127.0.0.1\");\r\r\n\r\n"
              "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");\r\r\n\r\n");
}

TEST_F(WebRtcPrefsTest, ChromiumPolicyEditKeepsEveryOtherByte) {
    struct Row {
        const char* name;
        std::string json;
    };
    const Row rows[] = {
        {"empty object", "{}"},
        {"no webrtc object", R"({"browser":{"x":[1,2,{"y":"}"}]},"z":null})"},
        {"webrtc object without the policy", R"({"webrtc":{"multiple_routes_enabled":false}})"},
        {"the user's own policy", R"({"a":1,"webrtc":{"ip_handling_policy":"default"},"b":2})"},
        {"pretty-printed, no webrtc object",
         "{\n   \"profile\": {\n      \"name\": \"P\"\n   }\n}\n"},
        {"pretty-printed",
         "{\n  \"webrtc\" : { \"ip_handling_policy\" : \"default\" } ,\n"
         "  \"s\": \"a\\\"b\\\\\" }\n"},
        {"a key given twice: the last counts",
         R"({"webrtc":{"ip_handling_policy":"x"},"webrtc":{"ip_handling_policy":"y"}})"},
        {"the user's own proxy",
         R"({"proxy":{"mode":"pac_script","pac_url":"http://x.test/p.pac"},"webrtc":{}})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string record;
        const auto on = forceWebRtcPolicy(row.json, &record);
        ASSERT_TRUE(on.has_value());
        EXPECT_EQ(webRtcPolicyOf(*on), kPolicyOn);
        EXPECT_EQ(giveBackWebRtcPolicy(*on, record), row.json);
        // Chromium's own proxy setting, the same way.
        const auto relay = forceProxyMember(row.json, "127.0.0.1:8080", &record);
        ASSERT_TRUE(relay.has_value());
        EXPECT_EQ(proxyMemberOf(*relay), R"({"mode":"fixed_servers","server":"127.0.0.1:8080"})");
        EXPECT_EQ(giveBackProxyMember(*relay, record), row.json);
    }
    // The browser re-serialised the file meanwhile (its members sorted): the user's state
    // comes back all the same.
    std::string record;
    ASSERT_TRUE(forceWebRtcPolicy(R"({"a":1})", &record));
    EXPECT_EQ(giveBackWebRtcPolicy(
                  R"({"a":1,"webrtc":{"ip_handling_policy":"disable_non_proxied_udp"}})", record),
              R"({"a":1})");
    ASSERT_TRUE(forceWebRtcPolicy(R"({"webrtc":{"ip_handling_policy":"default"}})", &record));
    EXPECT_EQ(giveBackWebRtcPolicy(
                  R"({"b":{},"webrtc":{"ip_handling_policy":"disable_non_proxied_udp","m":true}})",
                  record),
              R"({"b":{},"webrtc":{"ip_handling_policy":"default","m":true}})");
    // What is not a JSON object is not touched.
    const std::string deep(100000, '[');
    for (const std::string& bad :
         std::vector<std::string>{"", "[]", "{", R"({"a":})", R"({"webrtc":5})", "{} x",
                                  R"({"a":"b)", "{\"a\":[" + deep + "]}"}) {
        SCOPED_TRACE(bad.substr(0, 40));
        EXPECT_FALSE(forceWebRtcPolicy(bad, &record).has_value());
    }
}

TEST_F(WebRtcPrefsTest, ChromiumProfilesSetWhileClosedAndARunningOneIsNamed) {
    const std::string own = R"({"webrtc":{"ip_handling_policy":"default_public_interface_only"}})";
    const std::string plain = R"({"profile":{"name":"Person 1"}})";
    const std::string chromiumDefault = chromiumProfile("chromium", "Default", plain);
    const std::string chromiumOther = chromiumProfile("chromium", "Profile 1", own);
    const std::string chrome = chromiumProfile("google-chrome", "Default", plain);
    lockFamily("chromium", deadPid());  // left by a browser that is gone
    lockFamily("google-chrome", ::getpid());

    enable();
    EXPECT_EQ(webRtcPolicyOf(bytes(chromiumDefault)), kPolicyOn);
    EXPECT_EQ(webRtcPolicyOf(bytes(chromiumOther)), kPolicyOn);
    EXPECT_EQ(bytes(chrome), plain);
    EXPECT_EQ(webRtcExposed(), std::vector<std::string>{"Google Chrome"});

    // Chromium runs when protection goes off: its profiles wait for the next give-back.
    lockFamily("chromium", ::getpid());
    disable();
    EXPECT_EQ(webRtcPolicyOf(bytes(chromiumDefault)), kPolicyOn);
    EXPECT_TRUE(webRtcExposed().empty());
    fs::remove(world_.home() + "/.config/chromium/SingletonLock");
    disable();
    EXPECT_EQ(bytes(chromiumDefault), plain);
    EXPECT_EQ(bytes(chromiumOther), own);
    EXPECT_EQ(bytes(chrome), plain);
    EXPECT_TRUE(savedprefs::files(kChromiumPrefs).empty());
}

TEST_F(WebRtcPrefsTest, FirefoxLeftRunningOnCancelIsNamed) {
    ASSERT_TRUE(cl::platform::writeFileAtomic(prefs_, kHead));
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        world_.home() + "/.mozilla/firefox/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\nDefault=1\n"));
    cl::core::RegDwordValue(settings::kRememberMozilla).Set(0);  // ask
    cl::test::LockHolder firefox(fs::path(prefs_).parent_path().string() + "/.parentlock");
    ASSERT_TRUE(firefox.holding());
    enable();  // the prompt answers Cancel
    EXPECT_EQ(bytes(prefs_), kHead);
    EXPECT_EQ(webRtcExposed(), std::vector<std::string>{"Firefox \"default\""});
    disable();
    EXPECT_TRUE(webRtcExposed().empty());
}

// WebRTC is no proxy setting: every closed profile of every Mozilla-family installation gets
// it while protected, the browser ticked on the Browsers page or not, and gets the user's own
// statement back; a profile whose browser runs is left as it is and named. A profile without a
// prefs.js gets one holding the statement alone, gone again at the give-back unless the
// browser has written the file since.
TEST_F(WebRtcPrefsTest, EveryClosedFirefoxFamilyProfileGetsWebRtcTickedOrNot) {
    cl::core::RegDwordValue(settings::kMozilla).Set(0);
    struct Profile {
        std::string root, folder, name;
        std::optional<std::string> text;  // nullopt: no prefs.js
        bool running;
    };
    const std::string h = world_.home();
    const std::string snap = h + "/snap/firefox/common/.mozilla/firefox";
    const std::vector<Profile> profiles = {
        {h + "/.mozilla/firefox", "p.default", "default", kHead + kOff + "\n", false},
        {snap, "s.default", "default", kHead, false},
        {snap, "s.work", "work", kHead, true},
        {snap, "s.new", "new", std::nullopt, false},
        {snap, "s.started", "started", std::nullopt, false},
        {h + "/.var/app/org.mozilla.firefox/.mozilla/firefox", "f.default", "default",
         "// Mozilla\r\n" + kOn + "\r\n", false},
        {h + "/.librewolf", "l.default", "default", kHead, false},
        {h + "/.var/app/io.gitlab.librewolf-community/.librewolf", "lf.default", "default", kHead,
         false},
        {h + "/.librewolf", "l.nofile", "nofile", std::nullopt, false},
    };
    std::vector<std::unique_ptr<cl::test::LockHolder>> running;
    for (const auto& p : profiles) {
        fs::create_directories(p.root + "/" + p.folder);
        if (p.text) {
            ASSERT_TRUE(
                cl::platform::writeFileAtomic(p.root + "/" + p.folder + "/prefs.js", *p.text));
        }
        std::string ini = cl::platform::readFile(p.root + "/profiles.ini").value_or("");
        ini += "[Profile" + std::to_string(ini.size()) + "]\nName=" + p.name +
               "\nIsRelative=1\nPath=" + p.folder + "\n\n";
        ASSERT_TRUE(cl::platform::writeFileAtomic(p.root + "/profiles.ini", ini));
        if (p.running)
            running.push_back(
                std::make_unique<cl::test::LockHolder>(p.root + "/" + p.folder + "/.parentlock"));
    }
    // A profile listed whose folder is not there is not made.
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        h + "/.librewolf/profiles.ini", bytes(h + "/.librewolf/profiles.ini") +
                                            "[Profile9]\nName=gone\nIsRelative=1\nPath=l.gone\n"));
    enable();
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.root + "/" + p.folder);
        const std::string now = bytes(p.root + "/" + p.folder + "/prefs.js");
        if (p.running) {
            EXPECT_EQ(now, p.text.value_or("<missing>"));
        } else if (!p.text) {
            EXPECT_EQ(now, kOn + "\r\n");  // the statement alone
        } else {
            EXPECT_EQ(webRtcStatements(now), std::vector<std::string>{kOn});
            EXPECT_EQ(now.find("network.proxy"), std::string::npos);  // unticked: no proxy lines
        }
    }
    EXPECT_FALSE(fs::exists(h + "/.librewolf/l.gone"));
    EXPECT_EQ(webRtcExposed(), std::vector<std::string>{"Firefox (Snap) \"work\""});

    // The browser started on one of the new files meanwhile and wrote it out its own way.
    const std::string started = snap + "/s.started/prefs.js";
    const std::string written = kHead + kOn + "\nuser_pref(\"browser.startup.homepage\", \"x\");\n";
    ASSERT_TRUE(cl::platform::writeFileAtomic(started, written));

    disable();
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.root + "/" + p.folder);
        const std::string file = p.root + "/" + p.folder + "/prefs.js";
        if (p.folder == "s.started") {
            EXPECT_EQ(fromTextMode(bytes(file)),
                      kHead + "user_pref(\"browser.startup.homepage\", \"x\");\n");
        } else if (!p.text) {
            EXPECT_FALSE(fs::exists(file)) << bytes(file);
        } else {
            EXPECT_EQ(webRtcStatements(bytes(file)), webRtcStatements(*p.text));
        }
    }
    EXPECT_TRUE(savedprefs::files(kFirefoxPrefs).empty());
    EXPECT_TRUE(webRtcExposed().empty());
}

// Ticked, the profile Firefox starts with gets its proxy lines only in a prefs.js of its own;
// without one it gets the WebRTC statement alone, and the pass that takes it off the relay
// removes the file made for it.
TEST_F(WebRtcPrefsTest, ATickedFirefoxWithoutPrefsJsGetsTheStatementAlone) {
    ASSERT_FALSE(fs::exists(prefs_));
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        world_.home() + "/.mozilla/firefox/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\nDefault=1\n"));
    enable();
    EXPECT_EQ(bytes(prefs_), kOn + "\r\n");
    disable();
    EXPECT_FALSE(fs::exists(prefs_)) << bytes(prefs_);
    EXPECT_TRUE(savedprefs::files(kFirefoxPrefs).empty());
}

// A user.js that turns the statement off again at the browser's start is found in every
// profile the statement is set in, not only the one each browser starts with.
TEST_F(WebRtcPrefsTest, AUserJsUndoingWebRtcIsFoundInEveryProfile) {
    const std::string h = world_.home();
    const std::string snap = h + "/snap/firefox/common/.mozilla/firefox";
    const std::string off = kOff + "\n";
    struct Profile {
        std::string dir, userJs;
        bool named;
    };
    const std::vector<Profile> profiles = {
        {h + "/.mozilla/firefox/p.default", off, true},  // a root without profiles.ini
        {snap + "/s.default", kOn + "\n", false},        // the one Firefox starts with
        {snap + "/s.work", off, true},
        {snap + "/s.quiet", "", false},
        {h + "/.librewolf/l.nofile", "// " + off, false},
        {h + "/.librewolf/l.new", off, true},  // no prefs.js: it gets one while protected
    };
    fs::create_directories(snap);
    fs::create_directories(h + "/.librewolf");
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        snap + "/profiles.ini",
        "[Profile0]\nName=default\nIsRelative=1\nPath=s.default\nDefault=1\n\n"
        "[Profile1]\nName=work\nIsRelative=1\nPath=s.work\n\n"
        "[Profile2]\nName=quiet\nIsRelative=1\nPath=s.quiet\n"));
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        h + "/.librewolf/profiles.ini",
        "[Profile0]\nName=nofile\nIsRelative=1\nPath=l.nofile\nDefault=1\n\n"
        "[Profile1]\nName=new\nIsRelative=1\nPath=l.new\n"));
    std::vector<std::string> expected;
    for (const auto& p : profiles) {
        fs::create_directories(p.dir);
        if (!p.dir.ends_with("l.new")) {
            ASSERT_TRUE(cl::platform::writeFileAtomic(p.dir + "/prefs.js", kHead));
        }
        if (!p.userJs.empty()) {
            ASSERT_TRUE(cl::platform::writeFileAtomic(p.dir + "/user.js", p.userJs));
        }
        if (p.named) expected.push_back(p.dir + "/user.js");
    }
    auto found = userJsUndoingWebRtc();
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// Where the desktop's settings do not reach Chromium (it reads them only on the desktops it
// knows), its profiles get the relay in their own settings, given back as they were; a
// running one is left and named. Where they do reach it, its own settings stay untouched.
TEST_F(WebRtcPrefsTest, ChromiumGetsTheRelayInItsOwnSettingsWhereTheDesktopDoesNotReachIt) {
    cl::core::configureDesktopProxy();
    const std::string own = R"({"proxy":{"mode":"system"},"profile":{"name":"Person 1"}})";
    const std::string plain = "{\n  \"browser\": {\"has_seen_welcome_page\": true}\n}\n";
    const std::string native = chromiumProfile("chromium", "Default", plain);
    const std::string nativeOther = chromiumProfile("chromium", "Profile 1", own);
    const std::string flatpak =
        world_.home() + "/.var/app/org.chromium.Chromium/config/chromium/Default/Preferences";
    fs::create_directories(fs::path(flatpak).parent_path());
    ASSERT_TRUE(cl::platform::writeFileAtomic(flatpak, plain));
    const std::string chrome = chromiumProfile("google-chrome", "Default", plain);
    lockFamily("google-chrome", ::getpid());  // running, its socket not made yet
    const std::string relay = R"({"mode":"fixed_servers","server":"127.0.0.1:18080"})";

    struct Row {
        const char* desktop;  // XDG_CURRENT_DESKTOP
        bool ownSettings;
    };
    for (const Row& row : {Row{"openbox", true}, Row{"XFCE", true}, Row{"sway:wlroots", true},
                           Row{"ubuntu:GNOME", false}}) {
        SCOPED_TRACE(row.desktop);
        ::setenv("XDG_CURRENT_DESKTOP", row.desktop, 1);
        enable();
        for (const std::string& file : {native, nativeOther, flatpak}) {
            EXPECT_EQ(proxyMemberOf(bytes(file)),
                      row.ownSettings ? relay : proxyMemberOf(file == nativeOther ? own : plain))
                << file;
            EXPECT_EQ(webRtcPolicyOf(bytes(file)), kPolicyOn) << file;
        }
        EXPECT_EQ(bytes(chrome), plain);
        EXPECT_EQ(proxyDirect(), row.ownSettings ? std::vector<std::string>{"Google Chrome"}
                                                 : std::vector<std::string>{});
        disable();
        EXPECT_EQ(bytes(native), plain);
        EXPECT_EQ(bytes(nativeOther), own);
        EXPECT_EQ(bytes(flatpak), plain);
        EXPECT_TRUE(proxyDirect().empty());
        EXPECT_TRUE(savedprefs::files(kChromiumProxyPrefs).empty());
    }
    ::unsetenv("XDG_CURRENT_DESKTOP");
}

}  // namespace
