#include "platform/desktopproxy/KdeProxy.h"

#include <gio/gio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "platform/base/XdgDirs.h"
#include "platform/ini/IniLines.h"

namespace cl::platform::desktopproxy {
namespace {

constexpr const char* kGroup = "Proxy Settings";
constexpr const char* kManual = "1";

using Line = IniLine;

// The line as written, without its line end.
std::string_view body(std::string_view text, const Line& l) {
    return text.substr(l.begin, l.end - l.begin);
}

bool isHeader(const Line& l) {
    return l.kind == Line::Kind::Section;
}

// "[Proxy Settings]", also with KConfig's lock marker after it ("[Proxy Settings][$i]"); a
// header with a further name ("[Proxy Settings][Sub]") is another group.
bool isGroup(std::string_view line, std::string_view group) {
    const std::string t = trim(line);
    const std::string head = "[" + std::string(group) + "]";
    return t.compare(0, head.size(), head) == 0 &&
           (t.size() == head.size() || t.substr(head.size()) == "[$i]");
}

bool lockedHeader(std::string_view line) {
    return trim(line).ends_with("[$i]");
}

// The key of a "key=value" line, without KConfig's markers ("key[$e]").
std::string keyOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string k = trim(line.substr(0, eq));
    if (const std::size_t br = k.find('['); br != std::string::npos) k.resize(br);
    return k;
}

// A key line's own marker: KConfig's options ("key[$i]") lock it; a locale ("key[de]")
// makes it another entry.
bool lockedKey(std::string_view line) {
    const std::size_t eq = line.find('=');
    const std::string_view k = line.substr(0, eq);
    const std::size_t br = k.find("[$");
    return br != std::string_view::npos && k.find('i', br) != std::string_view::npos;
}
bool localizedKey(std::string_view line) {
    const std::string_view k = line.substr(0, line.find('='));
    const std::size_t br = k.find('[');
    return br != std::string_view::npos && k.substr(br, 2) != "[$";
}

// [first, last) line indexes of the group, header included; nullopt when missing. KConfig
// reads every group of a name into one, a later key overriding an earlier one, so with the
// name twice in the file the last group is the one whose keys count.
std::optional<std::pair<std::size_t, std::size_t>> findGroup(std::string_view text,
                                                             const std::vector<Line>& lines,
                                                             std::string_view group) {
    std::optional<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isGroup(body(text, lines[i]), group)) continue;
        std::size_t j = i + 1;
        while (j < lines.size() && !isHeader(lines[j]))
            ++j;
        found = std::make_pair(i, j);
    }
    return found;
}

bool kdeSession() {
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    const char* full = std::getenv("KDE_FULL_SESSION");
    return (d && ifind(d, "KDE") != std::string::npos) || (full && *full);
}

// KIO's own notice: every running program re-reads its slave configuration. Sent only on a
// bus that exists: GIO would otherwise try to start one.
void notifyReparse() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const auto rt = xdgRuntimeDir();
    const std::string runtimeBus = rt ? *rt + "/bus" : std::string();
    if (!(address && *address) && (runtimeBus.empty() || ::access(runtimeBus.c_str(), F_OK) != 0))
        return;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return;
    }
    g_dbus_connection_emit_signal(bus, nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                  "reparseSlaveConfiguration", g_variant_new("(s)", ""), &error);
    g_clear_error(&error);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// Where a new kioslaverc goes: a link the user made into their dotfiles stays a link, and the
// file it names is replaced (atomically, beside itself) when that file is the user's own.
// Anything else is replaced where it stands; no link is ever written through to a file of
// someone else.
std::string writePath(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    const std::string target(real);
    std::free(real);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return path;
    return target;
}

bool writeOrRemove(const std::string& path, const std::optional<std::string>& bytes) {
    if (bytes) return writeFileAtomic(writePath(path), *bytes);
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

namespace kde {

std::optional<std::string> groupBlock(std::string_view text, std::string_view group) {
    const auto lines = iniLines(text);
    const auto g = findGroup(text, lines, group);
    if (!g) return std::nullopt;
    const std::size_t end = g->second < lines.size() ? lines[g->second].begin : text.size();
    return std::string(text.substr(lines[g->first].begin, end - lines[g->first].begin));
}

std::string replaceGroup(std::string_view text, std::string_view group, std::string_view block) {
    const auto lines = iniLines(text);
    const auto g = findGroup(text, lines, group);
    if (g) {
        const std::size_t begin = lines[g->first].begin;
        const std::size_t end = g->second < lines.size() ? lines[g->second].begin : text.size();
        return std::string(text.substr(0, begin)) + std::string(block) +
               std::string(text.substr(end));
    }
    if (block.empty()) return std::string(text);
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!out.empty()) out += '\n';
    return out + std::string(block);
}

std::string setKeys(std::string_view text, std::string_view group,
                    const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string block = groupBlock(text, group).value_or("[" + std::string(group) + "]\n");
    if (block.back() != '\n') block += '\n';
    const auto lines = iniLines(block);
    std::vector<std::string> out;
    for (const Line& l : lines)
        out.emplace_back(body(block, l));
    std::vector<bool> done(keys.size(), false);
    for (std::size_t i = 1; i < out.size(); ++i) {
        const std::string k = keyOf(out[i]);
        for (std::size_t n = 0; n < keys.size(); ++n) {
            if (k != keys[n].first || localizedKey(out[i])) continue;
            // A key its user locked stays as it is (and so does what KDE reads).
            if (!lockedKey(out[i]))
                out[i] = done[n] ? std::string("\x01") : keys[n].first + "=" + keys[n].second;
            done[n] = true;
        }
    }
    // New keys go after the group's last line that is not blank.
    std::size_t at = out.size();
    while (at > 1 && trim(out[at - 1]).empty())
        --at;
    for (std::size_t n = keys.size(); n-- > 0;)
        if (!done[n]) out.insert(out.begin() + at, keys[n].first + "=" + keys[n].second);
    std::string rebuilt;
    for (const auto& l : out)
        if (l != "\x01") rebuilt += l + "\n";
    return replaceGroup(text, group, rebuilt);
}

std::optional<std::string> value(std::string_view text, std::string_view group,
                                 std::string_view key) {
    // As KConfig reads it: every group of the name, the later entry winning, except over an
    // entry that was locked ("[$i]" on the key or on its group's header).
    std::optional<std::string> out;
    bool inGroup = false, groupLocked = false, keyLocked = false;
    for (const Line& line : iniLines(text)) {
        const std::string_view l = body(text, line);
        if (isHeader(line)) {
            inGroup = isGroup(l, group);
            groupLocked = inGroup && lockedHeader(l);
            continue;
        }
        if (!inGroup || keyLocked || keyOf(l) != key || localizedKey(l)) continue;
        out = trim(l.substr(l.find('=') + 1));
        keyLocked = groupLocked || lockedKey(l);
    }
    return out;
}

}  // namespace kde

std::string KdeProxy::file() {
    return xdgConfigHome() + "/kioslaverc";
}

bool KdeProxy::present() const {
    return kdeSession() || ::access(file().c_str(), F_OK) == 0;
}

std::optional<std::string> KdeProxy::save() {
    if (::access(file().c_str(), F_OK) != 0) return std::string("-");
    const auto bytes = readFile(file());
    if (!bytes) return std::nullopt;
    return "+" + *bytes;
}

bool KdeProxy::apply(const ProxyTarget& target, std::string* written) {
    if (written) written->clear();
    const auto current = readFile(file());
    if (!current && ::access(file().c_str(), F_OK) == 0) return false;
    const std::string text = current.value_or("");
    // KIO's own form: scheme, host, a blank and the port.
    const std::string proxy = "http://" + target.host + " " + std::to_string(target.port);
    std::string bypass;
    for (const auto& h : target.bypass)
        bypass += (bypass.empty() ? "" : ",") + h;
    std::vector<std::pair<std::string, std::string>> keys = {{"ProxyType", kManual},
                                                             {"httpProxy", proxy},
                                                             {"httpsProxy", proxy},
                                                             {"NoProxyFor", bypass}};
    // A reversed list would send only the bypass hosts through the relay.
    if (kde::value(text, kGroup, "ReversedException"))
        keys.emplace_back("ReversedException", "false");
    const std::string next = kde::setKeys(text, kGroup, keys);
    if (written) *written = next;
    // Keys locked earlier in the file keep the user's values whatever the last group says.
    const bool takesEffect =
        kde::value(next, kGroup, "ProxyType") == kManual &&
        kde::value(next, kGroup, "httpProxy") == proxy &&
        kde::value(next, kGroup, "httpsProxy") == proxy &&
        kde::value(next, kGroup, "ReversedException").value_or("false") == "false";
    if (current && next == *current) return takesEffect;
    std::error_code ec;
    std::filesystem::create_directories(xdgConfigHome(), ec);
    if (!writeFileAtomic(writePath(file()), next)) return false;
    notifyReparse();
    return takesEffect;
}

bool KdeProxy::restore(const std::string& saved, const std::string& written) {
    if (saved.empty() || (saved[0] != '+' && saved[0] != '-')) return false;
    const std::optional<std::string> original =
        saved[0] == '+' ? std::optional<std::string>(saved.substr(1)) : std::nullopt;
    const auto current = readFile(file());
    std::optional<std::string> next;
    if (current && !written.empty() && *current == written) {
        next = original;
    } else {
        const std::string block =
            original ? kde::groupBlock(*original, kGroup).value_or("") : std::string();
        next = kde::replaceGroup(current.value_or(""), kGroup, block);
        if (!original && next->empty()) next.reset();
    }
    if (next == current) return true;
    if (!writeOrRemove(file(), next)) return false;
    notifyReparse();
    return true;
}

std::string KdeProxy::describe() {
    const auto text = readFile(file());
    if (!text && ::access(file().c_str(), F_OK) == 0) return "kioslaverc is not a regular file";
    if (!text) return "no kioslaverc";
    auto v = [&](const char* key) { return kde::value(*text, kGroup, key).value_or("(none)"); };
    return format("ProxyType %s, httpProxy %s, httpsProxy %s, NoProxyFor %s",
                  v("ProxyType").c_str(), v("httpProxy").c_str(), v("httpsProxy").c_str(),
                  v("NoProxyFor").c_str());
}

std::optional<std::string> KdeProxy::pointsAt() {
    const auto text = readFile(file());
    if (!text || kde::value(*text, kGroup, "ProxyType") != kManual) return std::nullopt;
    // "http://host port" (KIO's form) or "http://host:port".
    std::string proxy = kde::value(*text, kGroup, "httpProxy").value_or("");
    if (const std::size_t scheme = proxy.find("://"); scheme != std::string::npos)
        proxy.erase(0, scheme + 3);
    std::size_t cut = proxy.rfind(' ');
    if (cut == std::string::npos) cut = proxy.rfind(':');
    if (cut == std::string::npos || cut == 0) return std::nullopt;
    const std::string host = trim(proxy.substr(0, cut));
    std::string port = trim(proxy.substr(cut + 1));
    while (!port.empty() && port.back() == '/')
        port.pop_back();
    if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return host + ":" + port;
}

}  // namespace cl::platform::desktopproxy
