// The desktop's proxy settings against real files: GNOME through GSettings (the keyfile
// backend, and dconf on a private session bus), KDE's kioslaverc. Each case points the
// connection in use at the relay through the Internet settings, as Cloakline and Tunewright
// do, then gives it its direct connection back, and the user's own settings must return
// exactly. A program killed while the desktop points at its relay is repaired by the next
// start of cloakline-cli.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/PlatformFacts.h"
#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "platform/desktopproxy/DesktopProxy.h"
#include "platform/desktopproxy/KdeProxy.h"
#include "platform/inet/ConnectionOptions.h"
#include "platform/registry/Registry.h"
#include "tests/support/AsUnprivileged.h"
#include "tests/support/Cli.h"
#include "tests/support/Net.h"
#include "tests/support/Process.h"
#include "tests/support/RelayProcess.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace dp = cl::platform::desktopproxy;
namespace inet = cl::platform::inet;
using namespace std::chrono_literals;

// Every key of the proxy schema a user may set, the ones Cloakline never writes included.
constexpr const char* kAllKeys[][2] = {
    {"", "mode"},      {"", "autoconfig-url"}, {"", "ignore-hosts"}, {"", "use-same-proxy"},
    {"http", "host"},  {"http", "port"},       {"http", "enabled"},  {"https", "host"},
    {"https", "port"}, {"socks", "host"},      {"socks", "port"},
};

class DesktopProxyTest : public cl::test::PrefixTest {
  protected:
    // As every program does at its start (the real programs these tests start do the same).
    void SetUp() override { cl::core::configureDesktopProxy(); }

    std::string keyfile() const { return world_.home() + "/.config/glib-2.0/settings/keyfile"; }
    std::string kioslaverc() const { return world_.home() + "/.config/kioslaverc"; }

    static bool schemaInstalled() {
        GSettingsSchemaSource* src = g_settings_schema_source_get_default();
        GSettingsSchema* s =
            src ? g_settings_schema_source_lookup(src, "org.gnome.system.proxy", TRUE) : nullptr;
        if (s) g_settings_schema_unref(s);
        return s != nullptr;
    }

    // key -> the user's own value in GVariant text, or "-" when the default applies; with
    // effective, the value in force instead.
    std::map<std::string, std::string> gnome(bool effective = false) const {
        std::map<std::string, std::string> out;
        GSettingsBackend* b = g_keyfile_settings_backend_new(keyfile().c_str(), "/", nullptr);
        GSettingsSchema* schema = g_settings_schema_source_lookup(
            g_settings_schema_source_get_default(), "org.gnome.system.proxy", TRUE);
        GSettings* root = g_settings_new_full(schema, b, nullptr);
        for (const auto& k : kAllKeys) {
            GSettings* s = *k[0] ? g_settings_get_child(root, k[0]) : g_object_ref(root);
            GVariant* v =
                effective ? g_settings_get_value(s, k[1]) : g_settings_get_user_value(s, k[1]);
            std::string text = "-";
            if (v) {
                gchar* p = g_variant_print(v, FALSE);
                text = p;
                g_free(p);
                g_variant_unref(v);
            }
            out[std::string(k[0]) + "/" + k[1]] = text;
            g_object_unref(s);
        }
        g_object_unref(root);
        g_settings_schema_unref(schema);
        g_object_unref(b);
        return out;
    }

    static void pointConnection(const std::string& proxy) {
        inet::ConnectionOptions o;
        o.flags = inet::kProxyTypeDirect | inet::kProxyTypeProxy;
        o.proxyServer = proxy;
        o.proxyBypass = "local";
        ASSERT_TRUE(inet::setConnectionOptions("", o));
        inet::notifySettingsChanged();
    }
    static void directConnection() {
        inet::ConnectionOptions o;
        o.flags = inet::kProxyTypeDirect;
        ASSERT_TRUE(inet::setConnectionOptions("", o));
        inet::notifySettingsChanged();
    }

    void write(const std::string& path, const char* text) {
        if (!text) return;
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(cl::platform::writeFileAtomic(path, text));
    }

    // A user with their own manual proxy on both desktops; returns the GNOME values.
    std::map<std::string, std::string> userOwnProxies();
};

// A keyfile as GLib writes it, so a value set and put back leaves the same bytes.
constexpr const char* kUserGnomeProxy =
    "[system/proxy]\nmode='manual'\nignore-hosts=['intranet.lan']\nuse-same-proxy=false\n\n"
    "[system/proxy/http]\nhost='proxy.lan'\nport=3128\n\n"
    "[system/proxy/https]\nhost='secure.lan'\nport=3129\n\n"
    "[system/proxy/socks]\nhost='socks.lan'\nport=1080\n\n"
    "[org/gnome/desktop/interface]\nclock-format='24h'\n";
constexpr const char* kUserKdeProxy =
    "[$Version]\nupdate_info=kio.upd:remove_dialog_save_dir\n\n"
    "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.lan 3128\n"
    "httpsProxy=http://secure.lan 3129\nNoProxyFor=intranet.lan\nReversedException=false\n"
    "socksProxy=socks://socks.lan 1080\n\n"
    "[Cookie Policy]\nCookieGlobalAdvice=Accept";  // no line feed at the end
constexpr const char* kKdeOtherGroups =
    "[Cookie Policy]\r\nCookieGlobalAdvice=Accept\r\n\r\n[UserAgent]\nSendUserAgent=true\n";

std::map<std::string, std::string> DesktopProxyTest::userOwnProxies() {
    fs::remove_all(world_.home() + "/.config");
    write(keyfile(), kUserGnomeProxy);
    write(kioslaverc(), kUserKdeProxy);
    return gnome();
}

TEST_F(DesktopProxyTest, PointedAtTheRelayAndGivenTheUsersOwnSettingsBack) {
    if (!schemaInstalled()) GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
    struct Row {
        const char* name;
        const char* keyfile;     // nullptr: none
        const char* kioslaverc;  // nullptr: none
        bool kdeSession;
    };
    const Row rows[] = {
        {"defaults, KDE session without a kioslaverc", nullptr, nullptr, true},
        {"the user's own manual proxy", kUserGnomeProxy, kUserKdeProxy, false},
        {"other settings only", "[org/gnome/desktop/interface]\nclock-format='12h'\n",
         kKdeOtherGroups, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(world_.home() + "/.config");
        write(keyfile(), row.keyfile);
        write(kioslaverc(), row.kioslaverc);
        if (row.kdeSession)
            ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        else
            ::unsetenv("XDG_CURRENT_DESKTOP");
        const auto userGnome = gnome();
        const auto userGnomeBytes = cl::platform::readFile(keyfile());

        // Enable, then a switch to another port: the user's settings are saved once.
        pointConnection("127.0.0.1:8181");
        pointConnection("127.0.0.1:8282");
        const auto on = gnome(true);
        EXPECT_EQ(on.at("/mode"), "'manual'");
        EXPECT_EQ(on.at("http/host"), "'127.0.0.1'");
        EXPECT_EQ(on.at("http/port"), "8282");
        EXPECT_EQ(on.at("https/host"), "'127.0.0.1'");
        EXPECT_EQ(on.at("https/port"), "8282");
        EXPECT_EQ(on.at("/ignore-hosts"), "['localhost', '127.0.0.0/8', '::1', 'local']");
        const auto userExtras = gnome();
        EXPECT_EQ(userExtras.at("socks/host"), userGnome.at("socks/host"));
        EXPECT_EQ(userExtras.at("/use-same-proxy"), userGnome.at("/use-same-proxy"));
        const std::string kde = cl::platform::readFile(kioslaverc()).value_or("");
        for (const char* line :
             {"[Proxy Settings]\n", "\nProxyType=1\n", "\nhttpProxy=http://127.0.0.1 8282\n",
              "\nhttpsProxy=http://127.0.0.1 8282\n",
              "\nNoProxyFor=localhost,127.0.0.0/8,::1,local\n"})
            EXPECT_NE(kde.find(line), std::string::npos) << line << " in\n" << kde;
        if (row.kioslaverc && std::string(row.kioslaverc).find("Cookie") != std::string::npos) {
            EXPECT_NE(kde.find("CookieGlobalAdvice=Accept"), std::string::npos);
        }
        if (row.kioslaverc == kUserKdeProxy) {
            EXPECT_NE(kde.find("\nReversedException=false\n"), std::string::npos);
            EXPECT_NE(kde.find("\nsocksProxy=socks://socks.lan 1080\n"), std::string::npos);
        }
        for (const auto& s : dp::states()) {
            EXPECT_TRUE(s.present) << s.desktop;
            EXPECT_TRUE(s.saved) << s.desktop;
            EXPECT_EQ(s.proxy, "127.0.0.1:8282") << s.desktop;
        }

        // Disable: exactly what the user had.
        directConnection();
        EXPECT_EQ(gnome(), userGnome);
        if (row.keyfile == kUserGnomeProxy) {
            EXPECT_EQ(cl::platform::readFile(keyfile()), userGnomeBytes);
        }
        if (row.kioslaverc)
            EXPECT_EQ(cl::platform::readFile(kioslaverc()).value_or("(missing)"), row.kioslaverc);
        else
            EXPECT_FALSE(fs::exists(kioslaverc()));
        for (const auto& s : dp::states())
            EXPECT_FALSE(s.saved) << s.desktop;
        EXPECT_FALSE(cl::platform::Registry::keyExists(
            cl::platform::Hive::CurrentUser, std::string(cl::core::kDesktopProxyKey) + "\\GNOME"));
        // A second direct notice finds nothing to put back and changes nothing.
        directConnection();
        EXPECT_EQ(gnome(), userGnome);
    }
}

TEST_F(DesktopProxyTest, KdeRestoreKeepsWhatAnotherProgramChangedMeanwhile) {
    write(kioslaverc(), kUserKdeProxy);
    pointConnection("127.0.0.1:8181");
    // KDE's own settings dialog adds a group while Cloakline is on.
    std::string now = cl::platform::readFile(kioslaverc()).value_or("");
    now += "\n[Browser Settings/Proxy]\nFeature=on\n";
    ASSERT_TRUE(cl::platform::writeFileAtomic(kioslaverc(), now));
    directConnection();
    const std::string back = cl::platform::readFile(kioslaverc()).value_or("");
    EXPECT_NE(back.find("[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.lan 3128\n"
                        "httpsProxy=http://secure.lan 3129\nNoProxyFor=intranet.lan\n"),
              std::string::npos)
        << back;
    EXPECT_NE(back.find("[Browser Settings/Proxy]\nFeature=on\n"), std::string::npos) << back;
    EXPECT_EQ(back.find("127.0.0.1"), std::string::npos) << back;
}

TEST_F(DesktopProxyTest, AKioslavercLinkIntoTheDotfilesStaysALink) {
    const std::string dotfile = world_.home() + "/dotfiles/kioslaverc";
    write(dotfile, kUserKdeProxy);
    fs::create_directories(fs::path(kioslaverc()).parent_path());
    fs::create_symlink(dotfile, kioslaverc());
    pointConnection("127.0.0.1:8181");
    ASSERT_TRUE(fs::is_symlink(kioslaverc()));
    EXPECT_NE(cl::platform::readFile(dotfile).value_or("").find("http://127.0.0.1 8181"),
              std::string::npos);
    directConnection();
    EXPECT_TRUE(fs::is_symlink(kioslaverc()));
    EXPECT_EQ(cl::platform::readFile(dotfile).value_or(""), kUserKdeProxy);
}

TEST_F(DesktopProxyTest, AFifoInPlaceOfKioslavercIsRefusedNotWaitedOn) {
    fs::create_directories(fs::path(kioslaverc()).parent_path());
    ASSERT_EQ(::mkfifo(kioslaverc().c_str(), 0600), 0);
    const auto r = cl::test::runCli({"sysproxy", "show"});
    EXPECT_NE(r.out.find("kioslaverc is not a regular file"), std::string::npos) << r.out << r.err;
}

TEST_F(DesktopProxyTest, TheFlipsAroundCloaklinesOwnRequestsLeaveTheDesktopAlone) {
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    pointConnection("127.0.0.1:8181");
    const auto on = cl::platform::readFile(kioslaverc());
    {
        const cl::core::DesktopStaysPut stays;
        directConnection();
    }
    EXPECT_EQ(cl::platform::readFile(kioslaverc()), on);
    directConnection();
    EXPECT_FALSE(fs::exists(kioslaverc()));
}

// ---- real processes: a killed relay, dconf and the reparse notice on a private bus ----

// A listener on 127.0.0.1:port (the port was just freed by a killed process).
cl::platform::UniqueFd listenOn(int port) {
    for (int i = 0; i < 50; ++i) {
        cl::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(fd.get(), 4) == 0)
            return fd;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

bool onPath(const std::string& program) {
    return cl::test::run({"sh", "-c", "command -v " + program}, "", 10s).exitCode == 0;
}

cl::test::RunResult cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{cl::test::programPath("cloakline-cli")};
    argv.insert(argv.end(), args.begin(), args.end());
    return cl::test::run(argv, "", 30s);
}

// KConfig reads every [Proxy Settings] group of the file into one, a later key winning: with
// the group twice, the second one decides, so that is the one pointed at the relay. The way
// back gives the file back byte for byte.
TEST_F(DesktopProxyTest, KdeWithTheProxyGroupTwiceIsPointedWhereKdeReadsIt) {
    constexpr const char* kTwice =
        "[Proxy Settings]\nProxyType=0\n\n[Cookie Policy]\nCookieGlobalAdvice=Accept\n\n"
        "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.lan 3128\n"
        "httpsProxy=http://proxy.lan 3128\n";
    write(kioslaverc(), kTwice);
    EXPECT_EQ(dp::KdeProxy().pointsAt(), "proxy.lan:3128");
    pointConnection("127.0.0.1:8080");
    EXPECT_EQ(dp::KdeProxy().pointsAt(), "127.0.0.1:8080");
    const auto direct = dp::notPointedAt("127.0.0.1:8080");
    EXPECT_EQ(std::find(direct.begin(), direct.end(), "KDE"), direct.end());
    directConnection();
    EXPECT_EQ(cl::platform::readFile(kioslaverc()).value_or(""), kTwice);
}

// An ordinary user's read-only kioslaverc keeps the user's own proxy: pointing fails and says
// so, and the settings read back name KDE as not pointed at the relay.
TEST_F(DesktopProxyTest, AReadOnlyKioslavercIsReportedNotPointed) {
    const cl::test::Unprivileged user;
    if (!user.available()) GTEST_SKIP() << "no user without privileges";
    write(kioslaverc(), kUserKdeProxy);
    ASSERT_TRUE(fs::exists(world_.prefix()) || fs::create_directories(world_.prefix()));
    cl::platform::Registry::setValue(cl::platform::Hive::CurrentUser, "Software\\Cloakline", "x",
                                     cl::platform::kRegSz, std::string("1", 2));
    for (const auto& e : fs::recursive_directory_iterator(world_.dir()))
        ASSERT_TRUE(user.own(e.path().string())) << e.path();
    ASSERT_TRUE(user.own(world_.dir()));
    ::chmod(kioslaverc().c_str(), 0444);
    const auto result = user.run([] {
        const bool pointed = dp::pointAt("127.0.0.1:8080", "");
        const auto direct = dp::notPointedAt("127.0.0.1:8080");
        return !pointed && std::find(direct.begin(), direct.end(), "KDE") != direct.end();
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    EXPECT_EQ(cl::platform::readFile(kioslaverc()).value_or(""), kUserKdeProxy);
}

// A program of our name run by another user serves that user: its listener on the relay port
// does not keep this user's desktop pointed there. The same program of this user does.
TEST_F(DesktopProxyTest, ASameNamedProgramOfAnotherUserIsNotOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a program as another user needs root";
    if (!fs::exists("/usr/bin/perl") || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "perl and setpriv are needed";
    // A copy of perl named like our program, where the other user may run it.
    std::string dir = "/tmp/cl-other-user-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};
    ::chmod(dir.c_str(), 0755);
    const std::string program = dir + "/cloakline";
    fs::copy_file("/usr/bin/perl", program);
    ::chmod(program.c_str(), 0755);
    const auto listen = [&](int port) {
        return "use IO::Socket::INET; my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', "
               "LocalPort => " +
               std::to_string(port) + ", Listen => 1, ReuseAddr => 1) or die; sleep 600;";
    };
    const int otherPort = cl::test::freePort(), ownPort = cl::test::freePort();
    cl::test::Process other({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                             "--clear-groups", program, "-e", listen(otherPort)});
    cl::test::Process own({program, "-e", listen(ownPort)});
    ASSERT_TRUE(cl::test::waitForPort(otherPort));
    ASSERT_TRUE(cl::test::waitForPort(ownPort));
    EXPECT_FALSE(dp::servedByOurs(otherPort));
    EXPECT_TRUE(dp::servedByOurs(ownPort));
}

// Which desktop's settings Chromium reads, decided from the environment as Chromium does.
TEST_F(DesktopProxyTest, ChromiumsDesktopIsDecidedAsChromiumDecidesIt) {
    struct Row {
        const char *current, *session, *gnomeId, *kdeFull;  // nullptr: unset
        const char* desktop;
    };
    const Row rows[] = {
        {"GNOME", nullptr, nullptr, nullptr, "GNOME"},
        {"ubuntu:GNOME", nullptr, nullptr, nullptr, "GNOME"},
        {"Unity", nullptr, nullptr, nullptr, "GNOME"},
        {"X-Cinnamon", nullptr, nullptr, nullptr, "GNOME"},
        {"Pantheon", nullptr, nullptr, nullptr, "GNOME"},
        {"KDE", nullptr, nullptr, nullptr, "KDE"},
        {"XFCE", "gnome", nullptr, nullptr, ""},  // the first entry Chromium knows decides
        {"LXQt", nullptr, nullptr, nullptr, ""},
        {"openbox", nullptr, nullptr, nullptr, ""},
        {"sway:wlroots", nullptr, nullptr, nullptr, ""},
        {"i3", "mate", nullptr, nullptr, "GNOME"},  // unknown: DESKTOP_SESSION decides
        {nullptr, "kde-plasma", nullptr, nullptr, "KDE"},
        {nullptr, "xubuntu", "1", nullptr, ""},
        {nullptr, "default", "1", nullptr, "GNOME"},
        {nullptr, nullptr, nullptr, "true", "KDE"},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << (r.current ? r.current : "-") << " " << (r.session ? r.session : "-"));
        const std::pair<const char*, const char*> vars[] = {{"XDG_CURRENT_DESKTOP", r.current},
                                                            {"DESKTOP_SESSION", r.session},
                                                            {"GNOME_DESKTOP_SESSION_ID", r.gnomeId},
                                                            {"KDE_FULL_SESSION", r.kdeFull}};
        for (const auto& [name, value] : vars) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        EXPECT_EQ(dp::chromiumDesktop(), r.desktop);
    }
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
        ::unsetenv(name);
}

TEST_F(DesktopProxyTest, AProgramKilledWhileEnabledIsRepairedByTheNextStart) {
    if (!fs::exists(cl::test::programPath("tunewright"))) GTEST_SKIP() << "no tunewright built";
    if (!schemaInstalled()) GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
    enum class After { Killed, ForeignListener };
    // A Chromium profile on GNOME, whose settings it follows: its WebRTC goes with the
    // desktop, and comes back with it.
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    const std::string chromium = world_.home() + "/.config/chromium/Default/Preferences";
    const std::string userChromium = R"({"webrtc":{"ip_handling_policy":"default"}})";
    for (const After after : {After::Killed, After::ForeignListener}) {
        SCOPED_TRACE(after == After::Killed ? "relay killed" : "port taken by another program");
        const auto userGnome = userOwnProxies();
        fs::create_directories(fs::path(chromium).parent_path());
        ASSERT_TRUE(cl::platform::writeFileAtomic(chromium, userChromium));

        cl::test::RelayProcess relay("127.0.0.1:9");
        ASSERT_TRUE(relay.running());
        const int port = relay.port();
        cl::core::RegDwordValue(cl::core::settings::kLocalPort).Set(port);
        ASSERT_EQ(cl::test::run({cl::test::programPath("tunewright"), "2config_invisible"}, "", 30s)
                      .exitCode,
                  0);
        const std::string proxy = "127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(gnome(true).at("http/port"), std::to_string(port));
        EXPECT_EQ(cl::platform::readFile(chromium),
                  R"({"webrtc":{"ip_handling_policy":"disable_non_proxied_udp"}})");

        // While our relay serves the port, a start changes nothing.
        auto shown = cli({"sysproxy", "show"});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find("pointed at " + proxy + " by Cloakline"), std::string::npos)
            << shown.out;
        EXPECT_EQ(gnome(true).at("/mode"), "'manual'");

        ::kill(relay.pid(), SIGKILL);
        relay.process().wait(10s);
        cl::platform::UniqueFd foreign;
        if (after == After::ForeignListener) {
            // Something else listens on the port now: a socket of the test, not our program.
            foreign = listenOn(port);
            ASSERT_TRUE(foreign.valid());
        }

        const auto repaired = cli({"reg", "query", "HKCU\\Software"});
        foreign.reset();
        EXPECT_NE(repaired.err.find("pointed at " + proxy + ", which nothing of Cloakline serves"),
                  std::string::npos)
            << repaired.err;
        EXPECT_EQ(gnome(), userGnome);
        EXPECT_EQ(cl::platform::readFile(kioslaverc()).value_or(""), kUserKdeProxy);
        EXPECT_EQ(cl::platform::readFile(chromium), userChromium);
        shown = cli({"sysproxy", "show"});
        EXPECT_EQ(shown.out.find("by Cloakline"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.err.find("nothing of Cloakline"), std::string::npos) << shown.err;
    }
}

TEST_F(DesktopProxyTest, EveryWayBackGivesTheUsersOwnSettingsBack) {
    if (!fs::exists(cl::test::programPath("tunewright"))) GTEST_SKIP() << "no tunewright built";
    if (!schemaInstalled()) GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
    struct Row {
        const char* name;
        std::vector<std::string> argv;  // program and word; empty: the connection goes direct
        bool restores;
    };
    const std::string tw = cl::test::programPath("tunewright");
    const std::string cl = cl::test::programPath("cloakline-cli");
    const Row rows[] = {
        {"the connection in use set direct (Disable, Restore IP, shutdown)", {}, true},
        {"3unconfig_invisible", {tw, "3unconfig_invisible"}, true},
        {"4bruteforce_unconfig", {tw, "4bruteforce_unconfig"}, true},
        {"cloakline-cli sysproxy restore", {cl, "sysproxy", "restore"}, true},
        // Around Cloakline's own requests the desktop stays on the relay.
        {"6IE_unconfig", {tw, "6IE_unconfig"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto userGnome = userOwnProxies();
        // The relay's port is served by one of our programs, so no start repairs anything.
        cl::test::RelayProcess relay("127.0.0.1:9");
        ASSERT_TRUE(relay.running());
        pointConnection("127.0.0.1:" + std::to_string(relay.port()));
        const auto on = cl::platform::readFile(kioslaverc());
        if (row.argv.empty())
            directConnection();
        else
            EXPECT_EQ(cl::test::run(row.argv, "", 30s).exitCode, 0);
        if (row.restores) {
            EXPECT_EQ(gnome(), userGnome);
            EXPECT_EQ(cl::platform::readFile(kioslaverc()).value_or(""), kUserKdeProxy);
        } else {
            EXPECT_EQ(gnome(true).at("/mode"), "'manual'");
            EXPECT_EQ(cl::platform::readFile(kioslaverc()), on);
            directConnection();
            EXPECT_EQ(gnome(), userGnome);
        }
    }
}

// A private session bus with dconf behind it: GSettings' usual backend on a GNOME desktop.
class SessionBus {
  public:
    explicit SessionBus(const std::string& dir) {
        const std::string socket = dir + "/bus";
        address_ = "unix:path=" + socket;
        proc_ = cl::test::Process(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, "",
            dir + "/dbus.err");
        for (int i = 0; i < 100 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(50ms);
        ok_ = fs::exists(socket);
    }
    bool ok() const { return ok_; }
    const std::string& address() const { return address_; }

  private:
    std::string address_;
    bool ok_ = false;
    cl::test::Process proc_;
};

TEST_F(DesktopProxyTest, DconfOnASessionBusAndKdesReparseNotice) {
    if (!fs::exists(cl::test::programPath("tunewright"))) GTEST_SKIP() << "no tunewright built";
    if (!schemaInstalled()) GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
    if (!onPath("dbus-daemon") || !onPath("gsettings") || !onPath("dbus-monitor"))
        GTEST_SKIP() << "dbus-daemon, dbus-monitor or gsettings is not installed";
    if (!fs::exists("/usr/share/dbus-1/services/ca.desrt.dconf.service"))
        GTEST_SKIP() << "dconf-service is not installed";
    SessionBus bus(world_.dir());
    ASSERT_TRUE(bus.ok());
    // From here the children use dconf through the private bus, as on a GNOME desktop.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    ::unsetenv("GSETTINGS_BACKEND");
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    const std::string monitorLog = world_.dir() + "/monitor.out";
    cl::test::Process monitor(
        {"dbus-monitor", "--session", "type='signal',interface='org.kde.KIO.Scheduler'"},
        monitorLog);
    auto gsettings = [](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"gsettings"};
        argv.insert(argv.end(), args.begin(), args.end());
        return cl::test::run(argv, "", 30s);
    };
    // The user's own manual proxy, set as the desktop's settings dialog would.
    ASSERT_EQ(gsettings({"set", "org.gnome.system.proxy", "mode", "manual"}).exitCode, 0);
    ASSERT_EQ(gsettings({"set", "org.gnome.system.proxy.http", "host", "proxy.lan"}).exitCode, 0);
    ASSERT_EQ(gsettings({"set", "org.gnome.system.proxy.http", "port", "3128"}).exitCode, 0);
    const std::string user = gsettings({"list-recursively", "org.gnome.system.proxy"}).out;
    ASSERT_NE(user.find("proxy.lan"), std::string::npos) << user;

    ASSERT_EQ(
        cl::test::run({cl::test::programPath("tunewright"), "2config_invisible"}, "", 30s).exitCode,
        0);
    EXPECT_EQ(gsettings({"get", "org.gnome.system.proxy.http", "host"}).out, "'127.0.0.1'\n");
    EXPECT_EQ(gsettings({"get", "org.gnome.system.proxy.https", "port"}).out, "8080\n");
    EXPECT_NE(
        cl::platform::readFile(kioslaverc()).value_or("").find("httpProxy=http://127.0.0.1 8080"),
        std::string::npos);

    const auto restored = cli({"sysproxy", "restore"});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(gsettings({"list-recursively", "org.gnome.system.proxy"}).out, user);
    EXPECT_FALSE(fs::exists(kioslaverc()));

    // KIO's notice went out for the change and for the restore.
    std::string seen;
    for (int i = 0; i < 100; ++i) {
        seen = cl::platform::readFile(monitorLog).value_or("");
        std::size_t n = 0;
        for (std::size_t at = 0;
             (at = seen.find("reparseSlaveConfiguration", at)) != std::string::npos; ++at)
            ++n;
        if (n >= 2) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(seen.find("path=/KIO/Scheduler; interface=org.kde.KIO.Scheduler; "
                        "member=reparseSlaveConfiguration"),
              std::string::npos)
        << seen;
    monitor.stop();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
