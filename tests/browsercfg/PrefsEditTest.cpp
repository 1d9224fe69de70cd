// The prefs.js edits, byte for byte, on fixture files in a temporary Firefox profile root.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "browsercfg/MozillaFamily.h"
#include "browsercfg/PreferenceFileFinder.h"
#include "browsercfg/PrefsEdit.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
using namespace cl::browsercfg;

// Statements as the browser writes them (LF ends) and as they appear after an edit.
const std::string kHttp = "user_pref(\"network.proxy.http\", \"127.0.0.1\");";
const std::string kPort = "user_pref(\"network.proxy.http_port\", 18080);";
const std::string kSsl = "user_pref(\"network.proxy.ssl\", \"127.0.0.1\");";
const std::string kSslPort = "user_pref(\"network.proxy.ssl_port\", 18080);";
const std::string kType1 = "user_pref(\"network.proxy.type\", 1);";
const std::string kType0 = "user_pref(\"network.proxy.type\", 0);";
const std::string kOtherHttp = "user_pref(\"network.proxy.http\", \"10.1.2.3\");";
const std::string kOtherPort = "user_pref(\"network.proxy.http_port\", 3128);";
const std::string kOtherSsl = "user_pref(\"network.proxy.ssl\", \"10.1.2.3\");";
const std::string kOtherSslPort = "user_pref(\"network.proxy.ssl_port\", 3128);";
const std::string kHead =
    "// Mozilla User Preferences\n\nuser_pref(\"browser.startup.page\", 0);\n";
const std::string kHeadCrlf =
    "// Mozilla User Preferences\r\n\r\nuser_pref(\"browser.startup.page\", 0);\r\n";
const std::string kAppended = "\r\r\n";  // CR CR LF before every appended statement
// Appended by every configure before the proxy statements, and taken out again with its line
// break by unconfigure.
const std::string kWebRtcOn =
    "user_pref(\"media.peerconnection.ice.proxy_only_if_behind_proxy\", true);";

struct Case {
    const char* name;
    std::string input;
    std::string configured;    // after ConfigureMozilla (empty: not configured first)
    std::string unconfigured;  // after UnconfigureMozilla (its two Firefox passes)
};

std::vector<Case> cases() {
    const std::string a = kAppended;
    return {
        {"no proxy statements", kHead,
         kHeadCrlf + a + kWebRtcOn + a + kHttp + a + kPort + a + kSsl + a + kSslPort + a + kType1,
         // the port statements go up to their line ends, the type statement by 35 characters
         kHeadCrlf + a + kHttp + a + "\r\n" + kSsl + a + "\r\n"},
        {"other proxy replaced in place, type appended",
         kOtherHttp + "\n" + kOtherPort + "\n" + kOtherSsl + "\n" + kOtherSslPort + "\n",
         kHttp + "\r\n" + kPort + "\r\n" + kSsl + "\r\n" + kSslPort + "\r\n" + a + kWebRtcOn + a +
             kType1,
         kHttp + "\r\n\r\n" + kSsl + "\r\n\r\n" + a},
        {"http pair only: the ssl pair is appended after it",
         kOtherHttp + "\n" + kOtherPort + "\n" + kType0 + "\n",
         kHttp + "\r\n" + kPort + "\r\n" + kType1 + "\r\n" + a + kWebRtcOn + a + kSsl + a +
             kSslPort,
         // the appended ssl_port statement ends the file without a line end: it goes up to
         // its end all the same (left, the next cycle would edit the file another way)
         kHttp + "\r\n\r\n\r\n" + a + kSsl + a},
        {"type without http: everything appended, the old type stays until the second pass",
         kType0 + "\n",
         kType0 + "\r\n" + a + kWebRtcOn + a + kHttp + a + kPort + a + kSsl + a + kSslPort + a +
             kType1,
         "\r\n" + a + kHttp + a + "\r\n" + kSsl + a + "\r\n"},
        {"port statement last without a line end is kept", kHttp + "\n" + kType1 + "\n" + kPort, "",
         kHttp + "\r\n\r\n" + kPort},
        {"empty http value is filled in",
         "user_pref(\"network.proxy.http\", \"\");\n" + kType0 + "\n",
         kHttp + "\r\n" + kType1 + "\r\n" + a + kWebRtcOn + a + kPort + a + kSsl + a + kSslPort,
         ""},
    };
}

class PrefsEditTest : public cl::test::PrefixTest {
  protected:
    void SetUp() override {
        root_ = world_.home() + "/.mozilla/firefox";
        cl::core::RegDwordValue port(cl::core::settings::kLocalPort);
        port.Set(18080);
    }
    std::string writeProfile(const std::string& name, const std::string& bytes) {
        fs::create_directories(root_ + "/" + name);
        const std::string path = root_ + "/" + name + "/prefs.js";
        EXPECT_TRUE(cl::platform::writeFileAtomic(path, bytes));
        return path;
    }
    static std::string bytes(const std::string& path) {
        return cl::platform::readFile(path).value_or("<missing>");
    }
    std::string root_;
};

TEST_F(PrefsEditTest, TableOfEditsByteForByte) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = writeProfile("abcd1234.default-esr", c.input);
        if (!c.configured.empty()) {
            ConfigureMozilla();
            EXPECT_EQ(bytes(path), c.configured);
        }
        if (!c.unconfigured.empty()) {
            UnconfigureMozilla();
            EXPECT_EQ(bytes(path), c.unconfigured);
        }
    }
}

TEST_F(PrefsEditTest, FinderListsFoldersDepthFirstAndTheRootLast) {
    const std::string t = world_.dir() + "/tree";
    for (const char* d : {"/a/x", "/B", "/c.d"})
        fs::create_directories(t + d);
    for (const char* f : {"/a/prefs.js", "/B/PREFS.JS", "/prefs.js", "/a/x/other.js"})
        ASSERT_TRUE(cl::platform::writeFileAtomic(t + f, "x"));
    fs::create_directories(t + "/c.d/prefs.js");  // a folder of that name is no result
    PreferenceFileFinder finder;
    finder.setRoot(t + "//", true);
    EXPECT_EQ(finder.folders(), (std::vector<std::string>{t + "/a/x", t + "/a", t + "/B",
                                                          t + "/c.d/prefs.js", t + "/c.d", t}));
    finder.find("prefs.js");
    EXPECT_EQ(finder.results(),
              (std::vector<std::string>{t + "/a/prefs.js", t + "/B/PREFS.JS", t + "/prefs.js"}));
    finder.clear();
    finder.setRoot(t, false);
    EXPECT_EQ(finder.folders(), std::vector<std::string>{t});
    finder.setRoot(world_.dir() + "/missing", true);
    EXPECT_TRUE(finder.folders().empty());
}

TEST_F(PrefsEditTest, TextModeTranslation) {
    EXPECT_EQ(fromTextMode("a\r\nb\r\r\nc\rd\n"), "a\nb\r\nc\rd\n");
    EXPECT_EQ(toTextMode("a\nb\r\nc"), "a\r\nb\r\r\nc");
    // Reading what was written gives the text back.
    EXPECT_EQ(fromTextMode(toTextMode("x\r\ny\n\r")), "x\r\ny\n\r");
}

TEST_F(PrefsEditTest, OnlyTheLastEnumeratedProfileWithoutProfilesIni) {
    // Listings are sorted ignoring case: "Zeta" comes after "alpha".
    const std::string alpha = writeProfile("alpha", kHead);
    const std::string zeta = writeProfile("Zeta", kHead);
    fs::create_directories(root_ + "/Zeta/sub");
    ConfigureMozilla();
    EXPECT_EQ(bytes(alpha), kHead);
    EXPECT_NE(bytes(zeta).find(kType1), std::string::npos);
}

TEST_F(PrefsEditTest, ProfilesIniChoosesTheProfileInUse) {
    const std::string alpha = writeProfile("alpha", kHead);
    const std::string zeta = writeProfile("Zeta", kHead);
    const std::string marked = writeProfile("marked", kHead);
    const std::string profiles =
        "[Profile1]\nName=default\nIsRelative=1\nPath=Zeta\n\n"
        "[Profile0]\nName=default-esr\nIsRelative=1\nPath=marked\nDefault=1\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n";
    // Without an Install section, the profile marked Default=1.
    ASSERT_TRUE(cl::platform::writeFileAtomic(root_ + "/profiles.ini", profiles));
    ConfigureMozilla();
    EXPECT_NE(bytes(marked).find(kType1), std::string::npos);
    EXPECT_EQ(bytes(alpha), kHead);
    EXPECT_EQ(bytes(zeta), kHead);
    // The Install section's Default wins over Default=1.
    ASSERT_TRUE(cl::platform::writeFileAtomic(
        root_ + "/profiles.ini", "[Install4F96D1932A9F858E]\nDefault=alpha\nLocked=1\n\n" +
                                     profiles + "[Profile2]\nPath=alpha\nIsRelative=1\n"));
    ConfigureMozilla();
    EXPECT_NE(bytes(alpha).find(kType1), std::string::npos);
    EXPECT_EQ(bytes(zeta), kHead);
    // A profile in use without a prefs.js yet: nothing is created.
    fs::remove(alpha);
    ConfigureMozilla();
    EXPECT_FALSE(fs::exists(alpha));
}

TEST_F(PrefsEditTest, NetscapeRootAndXdgRootAndUnreadableFile) {
    // Without ~/.mozilla/firefox the profiles live under the XDG configuration folder.
    const std::string xdg = world_.home() + "/.config/mozilla/firefox/p1.default";
    fs::create_directories(xdg);
    ASSERT_TRUE(cl::platform::writeFileAtomic(xdg + "/prefs.js", kHead));
    const std::string ns = world_.home() + "/.netscape/profile/prefs.js";
    fs::create_directories(fs::path(ns).parent_path());
    ASSERT_TRUE(cl::platform::writeFileAtomic(ns, kHead));
    ConfigureMozilla();
    EXPECT_NE(bytes(xdg + "/prefs.js").find(kType1), std::string::npos);
    EXPECT_EQ(bytes(ns), kHead);
    ConfigureNetscape();
    EXPECT_NE(bytes(ns).find(kType1), std::string::npos);
    UnconfigureNetscape();
    EXPECT_EQ(bytes(ns).find(kType1), std::string::npos);
    // A prefs.js that is a folder (cannot be read as a file) is skipped, nothing is created.
    fs::remove(xdg + "/prefs.js");
    fs::create_directories(xdg + "/prefs.js");
    ConfigureMozilla();
    EXPECT_TRUE(fs::is_directory(xdg + "/prefs.js"));
}

}  // namespace
