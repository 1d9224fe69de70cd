#include "platform/browsers/Installations.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/base/XdgDirs.h"
#include "platform/paths/Paths.h"
#include "platform/processes/Processes.h"

namespace cl::platform::browsers {

namespace {

namespace fs = std::filesystem;

// Where a row's folders start: the home folder, or one of the user's XDG folders.
enum class Base { Home, Config, Cache, Data, FirefoxRoot };

struct Row {
    Family family;
    Packaging packaging;
    const char* browser;
    Base rootBase;
    const char* root;  // below rootBase ("" for the base itself)
    Base cacheBase;
    const char* cacheRoot;  // below cacheBase
    const char* cacheBelow;
    const char* appId;
};

// Flatpak gives each application ~/.var/app/<id>/ with its own config/, cache/ and data/
// folders; Snap keeps what survives a refresh in ~/snap/<name>/common, with its cache there.
// clang-format off
constexpr Row kTable[] = {
    {Family::Mozilla, Packaging::Native, "Firefox", Base::FirefoxRoot, "", Base::Cache, "", "mozilla/firefox", ""},
    {Family::Mozilla, Packaging::Snap, "Firefox (Snap)", Base::Home, "snap/firefox/common/.mozilla/firefox", Base::Home, "snap/firefox/common/.cache", "mozilla/firefox", ""},
    {Family::Mozilla, Packaging::Flatpak, "Firefox (Flatpak)", Base::Home, ".var/app/org.mozilla.firefox/.mozilla/firefox", Base::Home, ".var/app/org.mozilla.firefox/cache", "mozilla/firefox", "org.mozilla.firefox"},
    {Family::Mozilla, Packaging::Native, "LibreWolf", Base::Home, ".librewolf", Base::Cache, "", "librewolf", ""},
    {Family::Mozilla, Packaging::Flatpak, "LibreWolf (Flatpak)", Base::Home, ".var/app/io.gitlab.librewolf-community/.librewolf", Base::Home, ".var/app/io.gitlab.librewolf-community/cache", "librewolf", "io.gitlab.librewolf-community"},
    {Family::Chromium, Packaging::Native, "Chromium", Base::Config, "chromium", Base::Cache, "", "chromium", ""},
    {Family::Chromium, Packaging::Native, "Google Chrome", Base::Config, "google-chrome", Base::Cache, "", "google-chrome", ""},
    {Family::Chromium, Packaging::Native, "Google Chrome Beta", Base::Config, "google-chrome-beta", Base::Cache, "", "google-chrome-beta", ""},
    {Family::Chromium, Packaging::Native, "Google Chrome Dev", Base::Config, "google-chrome-unstable", Base::Cache, "", "google-chrome-unstable", ""},
    {Family::Chromium, Packaging::Native, "Brave", Base::Config, "BraveSoftware/Brave-Browser", Base::Cache, "", "BraveSoftware/Brave-Browser", ""},
    {Family::Chromium, Packaging::Native, "Microsoft Edge", Base::Config, "microsoft-edge", Base::Cache, "", "microsoft-edge", ""},
    {Family::Chromium, Packaging::Native, "Vivaldi", Base::Config, "vivaldi", Base::Cache, "", "vivaldi", ""},
    {Family::Chromium, Packaging::Snap, "Chromium (Snap)", Base::Home, "snap/chromium/common/chromium", Base::Home, "snap/chromium/common/.cache", "chromium", ""},
    {Family::Chromium, Packaging::Flatpak, "Chromium (Flatpak)", Base::Home, ".var/app/org.chromium.Chromium/config/chromium", Base::Home, ".var/app/org.chromium.Chromium/cache", "chromium", "org.chromium.Chromium"},
    {Family::Chromium, Packaging::Flatpak, "Google Chrome (Flatpak)", Base::Home, ".var/app/com.google.Chrome/config/google-chrome", Base::Home, ".var/app/com.google.Chrome/cache", "google-chrome", "com.google.Chrome"},
    {Family::Chromium, Packaging::Flatpak, "Brave (Flatpak)", Base::Home, ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser", Base::Home, ".var/app/com.brave.Browser/cache", "BraveSoftware/Brave-Browser", "com.brave.Browser"},
    {Family::Epiphany, Packaging::Native, "GNOME Web", Base::Data, "epiphany", Base::Cache, "", "epiphany", ""},
    {Family::Epiphany, Packaging::Flatpak, "GNOME Web (Flatpak)", Base::Home, ".var/app/org.gnome.Epiphany/data/epiphany", Base::Home, ".var/app/org.gnome.Epiphany/cache", "epiphany", "org.gnome.Epiphany"},
};
// clang-format on

constexpr const char* kFirefoxFcntlLock = ".parentlock";
constexpr const char* kFirefoxLinkLock = "lock";
constexpr const char* kChromiumLock = "SingletonLock";
constexpr const char* kChromiumSocket = "SingletonSocket";
constexpr const char* kFlatpakInstances = "/.flatpak";
// GNOME Web keeps no lock of its own: it runs as one application per user.
constexpr const char* kEpiphanyPrograms[] = {"epiphany", "epiphany-browser"};

std::string baseDir(Base base) {
    switch (base) {
        case Base::Home:
            return Paths::homeDir();
        case Base::Config:
            return xdgConfigHome();
        case Base::Cache:
            return xdgCacheHome();
        case Base::Data:
            return xdgDataHome();
        case Base::FirefoxRoot:
            return Paths::firefoxRoot();
    }
    return {};
}

std::string below(Base base, const char* tail) {
    std::string out = baseDir(base);
    if (*tail) out += std::string("/") + tail;
    return out;
}

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True while a process of that id exists (one we may not signal exists too).
bool processAlive(std::string_view digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    const long pid = std::strtol(std::string(digits).c_str(), nullptr, 10);
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::string> linkTarget(const std::string& path) {
    std::error_code ec;
    const std::string target = fs::read_symlink(path, ec).string();
    if (ec) return std::nullopt;
    return target;
}

// Another process holds a lock on the file, as F_GETLK sees it (fcntl locks are kept by the
// kernel per file, so a sandboxed holder counts too). holder: its id (0 when unknown).
enum class Lock { Missing, Free, Held };
Lock fcntlLock(const std::string& path, short type, pid_t* holder) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return Lock::Missing;
    struct flock lk {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_GETLK, &lk) != 0) return Lock::Held;
    if (lk.l_type == F_UNLCK) return Lock::Free;
    if (holder) *holder = lk.l_pid > 0 ? lk.l_pid : 0;
    return Lock::Held;
}

// Something accepts connections on the unix socket the link leads to.
bool socketAnswers(const std::string& link) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (link.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, link.c_str(), link.size());
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// A Chromium lock's "<host>-<pid>" names this machine.
bool lockOfThisHost(std::string_view target) {
    const std::size_t dash = target.rfind('-');
    if (dash == std::string::npos) return false;
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    return target.substr(0, dash) == host;
}

// The process a Chromium lock names lives; a lock of another machine (or of no form we know)
// cannot be checked and counts as held.
bool lockProcessLives(std::string_view target) {
    if (!lockOfThisHost(target)) return true;
    return processAlive(target.substr(target.rfind('-') + 1));
}

std::string runtimeDir() {
    return xdgRuntimeDir().value_or("/run/user/" + std::to_string(::getuid()));
}

// The application an instance's "info" key file names ([Application] name=...).
std::string instanceApp(std::string_view info) {
    bool inApplication = false;
    for (const auto& raw : split(info, '\n')) {
        const std::string line = trim(raw);
        if (line.starts_with("[")) {
            inApplication = line == "[Application]";
        } else if (inApplication && line.starts_with("name=")) {
            return trim(line.substr(5));
        }
    }
    return {};
}

bool epiphanyProcessRuns() {
    for (const auto& p : processSnapshot())
        for (const char* name : kEpiphanyPrograms)
            if (p.exeName == name) return true;
    return false;
}

}  // namespace

std::vector<Installation> allInstallations() {
    std::vector<Installation> out;
    for (const Row& r : kTable) {
        Installation in;
        in.family = r.family;
        in.packaging = r.packaging;
        in.browser = r.browser;
        in.root = below(r.rootBase, r.root);
        in.cacheRoot = below(r.cacheBase, r.cacheRoot);
        in.cacheBelow = r.cacheBelow;
        in.appId = r.appId;
        out.push_back(std::move(in));
    }
    return out;
}

std::vector<Installation> installations() {
    auto all = allInstallations();
    std::erase_if(all, [](const Installation& in) { return !isDir(in.root); });
    return all;
}

std::vector<Installation> installations(Family family) {
    auto present = installations();
    std::erase_if(present, [&](const Installation& in) { return in.family != family; });
    return present;
}

Installation installationAt(const std::string& root) {
    for (auto& in : allInstallations())
        if (in.root == root) return in;
    return {};
}

bool mozillaProfileHeld(const std::string& profileDir, pid_t* holder) {
    if (holder) *holder = 0;
    switch (fcntlLock(profileDir + "/" + kFirefoxFcntlLock, F_WRLCK, holder)) {
        case Lock::Held:
            return true;
        case Lock::Free:
            return false;
        case Lock::Missing:
            break;
    }
    // The "ip:+pid" link counts only where no .parentlock exists.
    const auto target = linkTarget(profileDir + "/" + kFirefoxLinkLock);
    if (!target) return false;
    const auto plus = target->rfind(":+");
    if (plus == std::string::npos) return true;
    const std::string digits = target->substr(plus + 2);
    if (!processAlive(digits)) return false;
    if (holder) *holder = static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
    return true;
}

bool chromiumDataDirHeld(const std::string& dataDir) {
    // The lock is a link to "<host>-<pid>"; the socket beside it is the one a second start of
    // the browser would talk to.
    const auto target = linkTarget(dataDir + "/" + kChromiumLock);
    if (!target) return false;
    const std::string socket = dataDir + "/" + kChromiumSocket;
    if (socketAnswers(socket)) return true;
    // A socket that is there and does not answer was left by a browser that is gone, even
    // when its process id has been given to another process since. Before the browser made
    // its socket, the process the lock names decides.
    if (lockOfThisHost(*target) && linkTarget(socket)) return false;
    return lockProcessLives(*target);
}

bool chromiumLockProcessLives(const std::string& dataDir) {
    const auto target = linkTarget(dataDir + "/" + kChromiumLock);
    return target && lockProcessLives(*target);
}

bool flatpakAppRunning(std::string_view appId) {
    if (appId.empty()) return false;
    const std::string dir = runtimeDir() + kFlatpakInstances;
    const auto entries = Paths::listHost(dir);
    if (!entries) return false;
    for (const auto& e : *entries) {
        if (!e.isDir || e.isLink) continue;
        const std::string instance = dir + "/" + e.name;
        const auto info = readFile(instance + "/info");
        if (!info || instanceApp(*info) != appId) continue;
        // The sandbox holds a read lock on ".ref" for as long as the instance lives.
        if (fcntlLock(instance + "/.ref", F_WRLCK, nullptr) == Lock::Held) return true;
    }
    return false;
}

bool browserRunsOn(const Installation& installation, const std::string& lockDir) {
    if (installation.packaging == Packaging::Flatpak && flatpakAppRunning(installation.appId))
        return true;
    switch (installation.family) {
        case Family::Mozilla:
            return mozillaProfileHeld(lockDir);
        case Family::Chromium:
            // A Snap's SingletonSocket lies in its private /tmp, out of our reach; its lock names
            // a process of the host (a Snap has no process namespace of its own).
            if (installation.packaging == Packaging::Snap) return chromiumLockProcessLives(lockDir);
            return chromiumDataDirHeld(lockDir);
        case Family::Epiphany:
            return installation.packaging != Packaging::Flatpak && epiphanyProcessRuns();
    }
    return true;
}

}  // namespace cl::platform::browsers
