// The table of browser installations over a test HOME laid out as native, Snap and Flatpak
// packages lay browsers out, and the running-browser check by each browser's own lock, held by
// processes of the test's own (the real browsers hold them in tests/e2e).
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "platform/browsers/Installations.h"
#include "tests/support/LockHolder.h"
#include "tests/support/TempPrefix.h"

namespace {

namespace fs = std::filesystem;
namespace browsers = cl::platform::browsers;

std::string hostName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// A pid that no process has now.
pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A listening unix socket at path, as Chromium's SingletonSocket.
cl::platform::UniqueFd listenAt(const std::string& path) {
    cl::platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 1) != 0)
        fd.reset();
    return fd;
}

class BrowserInstallationsTest : public cl::test::PrefixTest {
  protected:
    std::string home(const std::string& tail) const { return world_.home() + "/" + tail; }
};

TEST_F(BrowserInstallationsTest, EveryPackagingIsFoundWhereItKeepsItsProfiles) {
    struct Row {
        const char* browser;
        std::string root, cache;  // the cache: cacheRoot + "/" + cacheBelow
        const char* appId;
    };
    const std::vector<Row> rows = {
        {"Firefox", home(".mozilla/firefox"), home(".cache/mozilla/firefox"), ""},
        {"Firefox (Snap)", home("snap/firefox/common/.mozilla/firefox"),
         home("snap/firefox/common/.cache/mozilla/firefox"), ""},
        {"Firefox (Flatpak)", home(".var/app/org.mozilla.firefox/.mozilla/firefox"),
         home(".var/app/org.mozilla.firefox/cache/mozilla/firefox"), "org.mozilla.firefox"},
        {"LibreWolf", home(".librewolf"), home(".cache/librewolf"), ""},
        {"LibreWolf (Flatpak)", home(".var/app/io.gitlab.librewolf-community/.librewolf"),
         home(".var/app/io.gitlab.librewolf-community/cache/librewolf"),
         "io.gitlab.librewolf-community"},
        {"Chromium", home(".config/chromium"), home(".cache/chromium"), ""},
        {"Chromium (Snap)", home("snap/chromium/common/chromium"),
         home("snap/chromium/common/.cache/chromium"), ""},
        {"Chromium (Flatpak)", home(".var/app/org.chromium.Chromium/config/chromium"),
         home(".var/app/org.chromium.Chromium/cache/chromium"), "org.chromium.Chromium"},
        {"Google Chrome (Flatpak)", home(".var/app/com.google.Chrome/config/google-chrome"),
         home(".var/app/com.google.Chrome/cache/google-chrome"), "com.google.Chrome"},
        {"Brave (Flatpak)", home(".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser"),
         home(".var/app/com.brave.Browser/cache/BraveSoftware/Brave-Browser"), "com.brave.Browser"},
        {"GNOME Web (Flatpak)", home(".var/app/org.gnome.Epiphany/data/epiphany"),
         home(".var/app/org.gnome.Epiphany/cache/epiphany"), "org.gnome.Epiphany"},
    };
    EXPECT_TRUE(browsers::installations().empty());
    for (const Row& r : rows)
        fs::create_directories(r.root);
    std::vector<std::string> found, expected;
    for (const auto& in : browsers::installations())
        found.push_back(in.browser + "|" + in.root + "|" + in.cacheRoot + "/" + in.cacheBelow +
                        "|" + in.appId);
    for (const Row& r : rows)
        expected.push_back(std::string(r.browser) + "|" + r.root + "|" + r.cache + "|" + r.appId);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(browsers::installationAt(home("snap/firefox/common/.mozilla/firefox")).browser,
              "Firefox (Snap)");
    EXPECT_EQ(browsers::installationAt(home("elsewhere")).browser, "");
}

// Each lock is held by another process (as a browser holds it), or left behind by one that is
// gone, which must not keep its profile from being edited.
TEST_F(BrowserInstallationsTest, TheProfilesOwnLockDecidesWhetherItsBrowserRuns) {
    // Firefox: the fcntl lock on .parentlock; the "lock" link only where .parentlock is missing.
    const std::string ff = home("snap/firefox/common/.mozilla/firefox/ab.default");
    fs::create_directories(ff);
    fs::create_symlink("127.0.0.1:+" + std::to_string(::getpid()), ff + "/lock");
    ASSERT_TRUE(cl::platform::writeFileAtomic(ff + "/.parentlock", ""));
    EXPECT_FALSE(browsers::mozillaProfileHeld(ff));  // an unlocked .parentlock rules
    {
        cl::test::LockHolder firefox(ff + "/.parentlock");
        ASSERT_TRUE(firefox.holding());
        pid_t holder = 0;
        EXPECT_TRUE(browsers::mozillaProfileHeld(ff, &holder));
        EXPECT_EQ(holder, firefox.pid());
    }
    EXPECT_FALSE(browsers::mozillaProfileHeld(ff));
    fs::remove(ff + "/.parentlock");
    EXPECT_TRUE(browsers::mozillaProfileHeld(ff));
    fs::remove(ff + "/lock");
    fs::create_symlink("127.0.0.1:+" + std::to_string(deadPid()), ff + "/lock");
    EXPECT_FALSE(browsers::mozillaProfileHeld(ff));

    // Chromium: the SingletonLock, with its SingletonSocket answering.
    const std::string data = home(".config/chromium");
    fs::create_directories(data);
    EXPECT_FALSE(browsers::chromiumDataDirHeld(data));
    const std::string socket = world_.dir() + "/s";
    auto listener = listenAt(socket);
    ASSERT_TRUE(listener.valid());
    fs::create_symlink(socket, data + "/SingletonSocket");
    // The lock names a process that is gone: the socket answering is what counts.
    fs::create_symlink(hostName() + "-" + std::to_string(deadPid()), data + "/SingletonLock");
    EXPECT_TRUE(browsers::chromiumDataDirHeld(data));
    // The socket no longer answers: stale, even though the id the lock names lives again.
    listener.reset();
    fs::remove(data + "/SingletonLock");
    fs::create_symlink(hostName() + "-" + std::to_string(::getpid()), data + "/SingletonLock");
    EXPECT_FALSE(browsers::chromiumDataDirHeld(data));
    // Before the browser made its socket, the process the lock names decides.
    fs::remove(data + "/SingletonSocket");
    EXPECT_TRUE(browsers::chromiumDataDirHeld(data));
    fs::remove(data + "/SingletonLock");
    fs::create_symlink("another-host-1", data + "/SingletonLock");
    EXPECT_TRUE(browsers::chromiumDataDirHeld(data));
}

// A Snap Chromium's SingletonSocket lies in the Snap's private /tmp, which cannot be reached
// from outside; its lock names a process of the host, whose life decides.
TEST_F(BrowserInstallationsTest, ASnapChromiumRunsWhileTheProcessItsLockNamesLives) {
    const std::string data = home("snap/chromium/common/chromium");
    fs::create_directories(data + "/Default");
    const auto in = browsers::installationAt(data);
    ASSERT_EQ(in.browser, "Chromium (Snap)");
    EXPECT_FALSE(browsers::browserRunsOn(in, data));
    fs::create_symlink("/tmp/.org.chromium.Chromium.snap/SingletonSocket",
                       data + "/SingletonSocket");
    struct Row {
        const char* name;
        std::string lock;
        bool runs;
    };
    const Row rows[] = {
        {"its process lives", hostName() + "-" + std::to_string(::getpid()), true},
        {"its process is gone", hostName() + "-" + std::to_string(deadPid()), false},
        {"another machine's", "another-host-1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(data + "/SingletonLock");
        fs::create_symlink(row.lock, data + "/SingletonLock");
        EXPECT_EQ(browsers::browserRunsOn(in, data), row.runs);
    }
}

// A sandboxed browser's own lock names a process of its sandbox; the sandbox's instance list
// tells instead, each instance alive while its sandbox holds the instance's ".ref".
TEST_F(BrowserInstallationsTest, AFlatpakRunsWhileItsInstanceIsHeld) {
    const std::string data = home(".var/app/org.chromium.Chromium/config/chromium");
    fs::create_directories(data + "/Default");
    fs::create_symlink(hostName() + "-2", data + "/SingletonLock");  // the sandbox's pid 2
    fs::create_symlink("/tmp/.org.chromium.Chromium.gone/SingletonSocket",
                       data + "/SingletonSocket");
    const auto in = browsers::installationAt(data);
    ASSERT_EQ(in.appId, "org.chromium.Chromium");
    EXPECT_FALSE(browsers::browserRunsOn(in, data));

    const std::string instances = world_.dir() + "/.flatpak";
    for (const auto& [id, app] :
         {std::pair{"1234", "org.mozilla.firefox"}, std::pair{"5678", "org.chromium.Chromium"}}) {
        fs::create_directories(instances + "/" + id);
        ASSERT_TRUE(cl::platform::writeFileAtomic(instances + "/" + id + "/info",
                                                  std::string("[Application]\nname=") + app +
                                                      "\nruntime=runtime/x\n\n[Instance]\n"
                                                      "instance-id=" +
                                                      id + "\n"));
    }
    EXPECT_FALSE(browsers::flatpakAppRunning("org.chromium.Chromium"));  // no sandbox holds it
    {
        cl::test::LockHolder sandbox(instances + "/5678/.ref", F_RDLCK);
        ASSERT_TRUE(sandbox.holding());
        EXPECT_TRUE(browsers::flatpakAppRunning("org.chromium.Chromium"));
        EXPECT_FALSE(browsers::flatpakAppRunning("org.mozilla.firefox"));
        EXPECT_TRUE(browsers::browserRunsOn(in, data));
        // The same folder seen as a native Chromium's would be taken as closed.
        EXPECT_FALSE(browsers::chromiumDataDirHeld(data));
    }
    EXPECT_FALSE(browsers::browserRunsOn(in, data));
}

}  // namespace
