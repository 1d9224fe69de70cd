/*
 * Points the GNOME and KDE proxy settings at a relay and later puts the user's own settings back,
 * keeping a registry record per desktop under the owner's savedKey: Saved holds the user's
 * settings, written once before the first change; Written holds what apply wrote; Proxy holds the
 * host:port; Owner holds the pid that wrote it. pointAt, restore and repairIfOrphaned each hold
 * the cross-process ChangeLock while they read and write these records. configure must run first:
 * with an empty savedKey, pointAt fails and restore and repairIfOrphaned do nothing.
 */
#include "platform/desktopproxy/DesktopProxy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/base/Prefix.h"
#include "platform/base/RunFile.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/desktopproxy/GnomeProxy.h"
#include "platform/desktopproxy/KdeProxy.h"
#include "platform/desktopproxy/PortListener.h"
#include "platform/net/Address.h"
#include "platform/processes/Processes.h"
#include "platform/registry/Registry.h"

namespace cl::platform::desktopproxy {
namespace {

constexpr const char* kSaved = "Saved";      // the user's settings, in the desktop's form
constexpr const char* kWritten = "Written";  // what apply wrote, for the restore
constexpr const char* kProxy = "Proxy";      // "host:port" the desktop points at
// A DWORD; pointAt leaves it unchanged while the pid it names lives, so the first writer stays the
// owner.
constexpr const char* kOwner = "Owner";      // pid of the process that pointed it there

// One change of the desktops at a time, across the processes of the prefix: a program and a
// helper it started may follow at once, and the second must not save the first one's relay
// settings as the user's own.
class ChangeLock {
  public:
    // The lock lives as long as this object, so a change holds it for the scope that declares the
    // ChangeLock.
    ChangeLock() : lock_("desktopproxy.lock", RunLock::Wait::Yes) {}

  private:
    RunLock lock_;  // unusable (a link, a FIFO, a directory in its place): the change goes on
};

// A fresh pair at each call; every caller asks present() before reading or changing a desktop's
// settings, except the restore of a record.
std::vector<std::unique_ptr<DesktopSettings>> desktops() {
    std::vector<std::unique_ptr<DesktopSettings>> d;
    d.push_back(std::make_unique<GnomeProxy>());
    d.push_back(std::make_unique<KdeProxy>());
    return d;
}

// Guards theOwner, which configure replaces; readers take a copy under the lock rather than a
// reference.
std::mutex ownerMutex;
Owner theOwner;

Owner owner() {
    std::lock_guard lock(ownerMutex);
    return theOwner;
}

std::string savedKey() {
    std::lock_guard lock(ownerMutex);
    return theOwner.savedKey;
}

std::string keyOf(const DesktopSettings& d) {
    return savedKey() + "\\" + d.name();
}

// A REG_SZ value is cut at its first NUL, dropping the terminator writeText adds; a value of any
// other type comes back as its raw bytes.
std::optional<std::string> readBytes(const std::string& key, const char* name) {
    const auto v = Registry::queryValue(Hive::CurrentUser, key, name);
    if (!v) return std::nullopt;
    if (v->type == kRegSz) return v->data.substr(0, v->data.find('\0'));
    return v->data;
}

bool writeBytes(const std::string& key, const char* name, std::string_view bytes) {
    return Registry::setValue(Hive::CurrentUser, key, name, kRegBinary, bytes);
}

bool writeText(const std::string& key, const char* name, const std::string& text) {
    return Registry::setValue(Hive::CurrentUser, key, name, kRegSz, text + '\0');
}

// Only a four-byte DWORD counts; its bytes are copied in host order, the same order writeNumber
// stores.
std::optional<std::uint32_t> readNumber(const std::string& key, const char* name) {
    const auto v = Registry::queryValue(Hive::CurrentUser, key, name);
    if (!v || v->type != kRegDword || v->data.size() != 4) return std::nullopt;
    std::uint32_t n = 0;
    std::memcpy(&n, v->data.data(), 4);
    return n;
}

bool writeNumber(const std::string& key, const char* name, std::uint32_t n) {
    char data[4];
    std::memcpy(data, &n, 4);
    return Registry::setValue(Hive::CurrentUser, key, name, kRegDword, std::string_view(data, 4));
}

// "host:port" of a proxy text; the http entry of a per-protocol list.
std::optional<std::pair<std::string, int>> hostPort(std::string_view proxy) {
    // A text containing '=' is a per-protocol list, and only its last "http=" entry (matched
    // without regard to case) is kept: "ftp=a:1;http=b:8080" gives b:8080. A list without such an
    // entry leaves the text empty and yields nothing.
    std::string text(proxy);
    if (text.find('=') != std::string::npos) {
        text.clear();
        for (const std::string& entry : split(proxy, ';'))
            if (istartsWith(trim(entry), "http=")) text = trim(entry).substr(5);
    }
    auto hp = net::parseHostPort(text);
    if (!hp || hp->host.empty() || hp->port < 1) return std::nullopt;
    return std::make_pair(std::move(hp->host), hp->port);
}

// Loopback hosts come first, and each other entry is added once by exact match, with "<local>"
// dropped in any case: "a.com; <local>,a.com" gives the three loopback hosts, then a.com.
std::vector<std::string> bypassHosts(std::string_view bypass) {
    std::vector<std::string> hosts(std::begin(kLoopbackHosts), std::end(kLoopbackHosts));
    std::string entry;
    auto flush = [&] {
        if (!entry.empty() && !iequals(entry, "<local>") &&
            std::find(hosts.begin(), hosts.end(), entry) == hosts.end())
            hosts.push_back(entry);
        entry.clear();
    };
    for (char c : bypass) {
        if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            flush();
        else
            entry += c;
    }
    flush();
    return hosts;
}

bool isOurs(pid_t pid, const std::vector<std::string>& programs) {
    // Another user's program of the same name serves that user, not this one.
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    std::error_code ec;
    // The link cannot be read for a process that is gone or unreadable, and such a process counts
    // as not ours.
    std::string exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename();
    if (ec) return false;
    constexpr std::string_view kDeleted = " (deleted)";  // a program rebuilt while it runs
    if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted))
        exe.resize(exe.size() - kDeleted.size());
    for (const auto& p : programs)
        if (processNameMatches(exe, p)) return true;
    return false;
}

// Deletes the record only after a successful restore; a desktop no longer present keeps its record
// and returns false. A missing Written value is passed to restore as "".
bool restoreOne(DesktopSettings& d) {
    const std::string key = keyOf(d);
    const auto saved = readBytes(key, kSaved);
    if (!saved) {
        // A record without the user's settings holds nothing to put back.
        if (Registry::keyExists(Hive::CurrentUser, key))
            Registry::deleteTree(Hive::CurrentUser, key);
        return true;
    }
    if (!d.present() || !d.restore(*saved, readBytes(key, kWritten).value_or(""))) return false;
    return Registry::deleteTree(Hive::CurrentUser, key);
}

}  // namespace

// Fails before touching anything when the proxy has no usable host:port, or when configure has not
// given a savedKey.
bool pointAt(std::string_view proxy, std::string_view bypass) {
    const auto hp = hostPort(proxy);
    if (!hp || savedKey().empty()) return false;
    const ProxyTarget target{hp->first, hp->second, bypassHosts(bypass)};
    ChangeLock lock;
    // The normalized form: "http=h:3128" becomes "h:3128". notPointedAt and desktopCarriesChromium
    // compare the settings read back against this same form.
    const std::string proxyText = hp->first + ":" + std::to_string(hp->second);
    bool ok = true;
    for (auto& d : desktops()) {
        if (!d->present()) continue;
        const std::string key = keyOf(*d);
        // Saved is written only when it is absent, so repeated calls keep the user's first
        // settings instead of saving relay settings as theirs.
        if (!readBytes(key, kSaved)) {
            const auto saved = d->save();
            if (!saved || !writeBytes(key, kSaved, *saved)) {
                ok = false;
                continue;
            }
        }
        // The port first: a crash from here on leaves a record the next start can repair.
        // The owner stays the first process while it lives (the program, not the helper it
        // started), as that is the one whose relay is about to serve the port.
        const auto writer = readNumber(key, kOwner);
        // Signal 0 only probes. A pid that is gone, or one this user may not signal, lets this
        // process take the Owner entry.
        const bool ownerLives = writer && ::kill(static_cast<pid_t>(*writer), 0) == 0;
        if (!writeText(key, kProxy, proxyText) ||
            (!ownerLives && !writeNumber(key, kOwner, static_cast<std::uint32_t>(::getpid())))) {
            ok = false;
            continue;
        }
        std::string written;
        const bool applied = d->apply(target, &written);
        // Written is stored whether or not apply succeeded, so a restore gets whatever apply
        // reported.
        writeBytes(key, kWritten, written);
        // A failed desktop turns ok false, but the loop goes on with the others.
        ok = applied && ok;
    }
    return ok;
}

void configure(Owner o) {
    std::lock_guard lock(ownerMutex);
    theOwner = std::move(o);
}

bool restore() {
    const std::string key = savedKey();
    // No record key means nothing was saved, which counts as success.
    if (key.empty() || !Registry::keyExists(Hive::CurrentUser, key)) return true;
    ChangeLock lock;
    bool ok = true;
    for (auto& d : desktops())
        ok = restoreOne(*d) && ok;
    return ok;
}

bool follow(bool proxyOn, std::string_view proxy, std::string_view bypass) {
    // An empty proxy counts as direct even when proxyOn is set.
    if (proxyOn && !proxy.empty()) return pointAt(proxy, bypass);
    return restore();
}

std::vector<std::string> notPointedAt(std::string_view proxy) {
    std::vector<std::string> out;
    const auto hp = hostPort(proxy);
    for (auto& d : desktops()) {
        if (!d->present()) continue;
        const auto now = d->pointsAt();
        // With an unparsable proxy every present desktop is listed; otherwise the comparison is
        // exact text against host:port.
        if (!hp || !now || *now != hp->first + ":" + std::to_string(hp->second))
            out.push_back(d->name());
    }
    return out;
}

std::vector<DesktopState> states() {
    std::vector<DesktopState> out;
    for (auto& d : desktops()) {
        DesktopState s;
        s.desktop = d->name();
        s.present = d->present();
        if (s.present) {
            s.now = d->describe();
            s.pointsAt = d->pointsAt().value_or("");
        }
        const std::string key = keyOf(*d);
        // An absent desktop still reports whether a record is kept for it, since a record can
        // outlive the desktop; Proxy is read only when Saved exists.
        s.saved = readBytes(key, kSaved).has_value();
        if (s.saved) s.proxy = readBytes(key, kProxy).value_or("");
        out.push_back(std::move(s));
    }
    return out;
}

std::string chromiumDesktop() {
    constexpr const char* kGnome = "GNOME";
    constexpr const char* kKde = "KDE";
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    // A list in priority order; the first entry Chromium knows decides.
    for (const auto& raw : split(env("XDG_CURRENT_DESKTOP").value_or(""), ':')) {
        const std::string value = trim(raw);
        if (value == "GNOME" || value == "Unity" || value == "Deepin" || value == "X-Cinnamon" ||
            value == "Pantheon" || value == "UKUI")
            return kGnome;
        if (value == "KDE") return kKde;
        // XFCE or LXQt ends the search with no desktop even if later entries name GNOME; an
        // unknown entry moves on to the next one.
        if (value == "XFCE" || value == "LXQt") return {};
    }
    // Consulted only when no XDG_CURRENT_DESKTOP entry was known; an xfce session matches by
    // substring, so "xfce4" gives "".
    if (const auto session = env("DESKTOP_SESSION")) {
        if (*session == "deepin" || *session == "gnome" || *session == "mate" || *session == "ukui")
            return kGnome;
        if (*session == "kde4" || *session == "kde-plasma" || *session == "kde") return kKde;
        if (session->find("xfce") != std::string::npos || *session == "xubuntu") return {};
    }
    // The mere presence of these variables counts, whatever their value.
    if (env("GNOME_DESKTOP_SESSION_ID")) return kGnome;
    if (env("KDE_FULL_SESSION")) return kKde;
    return {};
}

bool desktopCarriesChromium(std::string_view proxy) {
    const std::string which = chromiumDesktop();
    const auto hp = hostPort(proxy);
    if (which.empty() || !hp) return false;
    // Only the desktop Chromium would read is checked, and the first entry of desktops() with that
    // name decides.
    for (auto& d : desktops()) {
        if (d->name() != which || !d->present()) continue;
        const auto now = d->pointsAt();
        return now && *now == hp->first + ":" + std::to_string(hp->second);
    }
    return false;
}

bool servedByOurs(int port) {
    const std::vector<std::string> programs = owner().programs;
    // A single listener owned by this user and running one of the owner's programs makes the port
    // served.
    for (const pid_t pid : portListeners(port))
        if (isOurs(pid, programs)) return true;
    return false;
}

std::vector<DesktopState> repairIfOrphaned() {
    // Owner is copied once, so programs stays the same for the whole scan even if configure runs
    // meanwhile.
    const Owner ours = owner();
    const std::vector<std::string>& programs = ours.programs;
    std::vector<DesktopState> repaired;
    if (ours.savedKey.empty() || !Registry::keyExists(Hive::CurrentUser, ours.savedKey))
        return repaired;
    ChangeLock lock;
    for (auto& d : desktops()) {
        const std::string key = keyOf(*d);
        if (!Registry::keyExists(Hive::CurrentUser, key)) continue;
        const std::string proxy = readBytes(key, kProxy).value_or("");
        const auto writer = readNumber(key, kOwner);
        // The process that pointed the desktop there may still be about to start its relay.
        if (writer && static_cast<pid_t>(*writer) != ::getpid() &&
            isOurs(static_cast<pid_t>(*writer), programs))
            continue;
        bool served = false;
        // A Proxy value that does not parse gives no port, so the desktop counts as unserved and
        // is restored.
        if (const auto hp = hostPort(proxy))
            for (const pid_t pid : portListeners(hp->second))
                served = served || isOurs(pid, programs);
        if (served) continue;
        // Each desktop whose record was restored, or whose record held no Saved value and was
        // dropped, is reported with the proxy that record named.
        if (restoreOne(*d)) {
            DesktopState s;
            s.desktop = d->name();
            s.present = true;
            s.proxy = proxy;
            repaired.push_back(std::move(s));
        }
    }
    return repaired;
}

}  // namespace cl::platform::desktopproxy
