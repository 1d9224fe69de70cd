/*
 * Maps Windows paths onto host paths. A path is folded into components, checked against the mounts
 * in order, and otherwise placed under the prefix's drive root. Each component is then matched
 * against the existing entries ignoring case, and listings are sorted with one total case-folding
 * order, so that matching and listing agree. openNoLinks walks a route one descriptor at a time,
 * and the remaining functions list folders, match Windows wildcards, and create the standard
 * folders.
 */
#include "platform/paths/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/base/Prefix.h"
#include "platform/base/Text.h"
#include "platform/base/XdgDirs.h"

namespace fs = std::filesystem;

namespace cl::platform {
namespace {

constexpr std::size_t kMaxUserName = 256;

// The returned passwd's strings point into buf, so the caller owns buf and must keep it alive
// while the entry is used.
std::optional<passwd> passwdEntry(std::vector<char>& buf) {
    passwd pw{};
    passwd* found = nullptr;
    buf.resize(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return std::nullopt;
    return pw;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset.
    return (v && *v) ? std::string(v) : fallback;
}

bool isSep(char c) {
    return c == '\\' || c == '/';
}

// The components of the part after "C:", with "." dropped and ".." folded; a ".." at the
// drive's root stays at the root.
std::vector<std::string> components(std::string_view rest) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // Runs of separators are skipped, so "\\a//b" gives {"a", "b"}.
    while (i < rest.size()) {
        while (i < rest.size() && isSep(rest[i]))
            ++i;
        std::size_t j = i;
        while (j < rest.size() && !isSep(rest[j]))
            ++j;
        const std::string_view c = rest.substr(i, j - i);
        if (c == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!c.empty() && c != ".") {
            out.emplace_back(c);
        }
        i = j;
    }
    return out;
}

// Drive letter check; the text after "C:" in rest. False for anything not on drive C.
bool onDriveC(std::string_view path, std::string_view& rest) {
    // Only drive C is accepted, in either case; "D:\x" and relative paths fail here.
    if (path.size() < 2 || path[1] != ':' || (path[0] != 'C' && path[0] != 'c')) return false;
    rest = path.substr(2);
    return true;
}

// Host order of names: ignoring case by their upper-case form; names equal but for case are
// ordered by their bytes, so the order is total.
bool hostOrder(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x =
            static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(a[i])));
        const unsigned char y =
            static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(b[i])));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Example: "ABC" and "abc" tie when upper-cased and have equal lengths, so bytes decide and
    // "ABC" comes first ('A' is 65, 'a' is 97).
    return a < b;
}

// The components below base, each one matched against the existing entries ignoring case
// (the first in host order wins); from the first missing folder on, names stay as given.
std::vector<std::string> resolve(std::string base, const std::vector<std::string>& comps,
                                 std::size_t from) {
    std::vector<std::string> names;
    bool exists = true;
    for (std::size_t k = from; k < comps.size(); ++k) {
        const std::string& c = comps[k];
        std::string chosen = c;
        if (exists) {
            std::error_code ec;
            // A name that exists exactly, including a dangling link, is kept as given; only a miss
            // triggers the case-insensitive scan.
            if (!fs::exists(fs::symlink_status(base + "/" + c, ec))) {
                std::vector<std::string> hits;
                for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
                    std::string name = it->path().filename().string();
                    if (iequals(name, c)) hits.push_back(std::move(name));
                }
                // With no match, this component and all later ones keep their given spelling, and
                // no further folders are scanned.
                if (hits.empty()) {
                    exists = false;
                } else {
                    // Sorting by hostOrder makes the choice among several case variants
                    // independent of the directory's order.
                    std::sort(hits.begin(), hits.end(), hostOrder);
                    chosen = hits.front();
                }
            }
        }
        base += "/";
        base += chosen;
        names.push_back(std::move(chosen));
    }
    return names;
}

DirEntry entryAt(int folderFd, const char* name) {
    DirEntry e;
    e.name = name;
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        e.isDir = S_ISDIR(st.st_mode);
        e.isLink = S_ISLNK(st.st_mode);
        // A link's own mode bits carry no meaning, so links are never read-only. When fstatat
        // fails, all three flags stay false.
        e.readOnly = !e.isLink && (st.st_mode & S_IWUSR) == 0;
    }
    return e;
}

// Case-insensitive glob with backtracking to the last "*". Example: "abc" against "a*c": 'a'
// matches; "*" records p=1, n=1; 'c' fails on 'b', so the star absorbs 'b' and retries at n=2; 'c'
// matches and the pattern ends, giving true.
bool globMatch(std::string_view name, std::string_view pat) {
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || (pat[p] != '*' && same(pat[p], name[n])))) {
            ++n;
            ++p;
        } else if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab" matches "ab**".
    while (p < pat.size() && pat[p] == '*')
        ++p;
    return p == pat.size();
}

}  // namespace

std::string Paths::userName() {
    std::vector<char> buf;
    std::string name;
    // Uses the real uid's password entry when it has a non-empty name, else USER, then LOGNAME,
    // then "user".
    if (auto pw = passwdEntry(buf); pw && pw->pw_name && *pw->pw_name)
        name = pw->pw_name;
    else
        name = envOr("USER", envOr("LOGNAME", "user"));
    // Longer names are cut to kMaxUserName bytes.
    if (name.size() > kMaxUserName) name.resize(kMaxUserName);
    return name;
}

std::string Paths::homeDir() {
    return userHome();
}

std::string Paths::profileDir() {
    return "C:\\Documents and Settings\\" + userName();
}

std::string Paths::windowsDir() {
    return "C:\\WINDOWS";
}

std::string Paths::tempDir() {
    return profileDir() + "\\Local Settings\\Temp\\";
}

std::optional<std::string> Paths::specialFolder(SpecialFolder id) {
    switch (id) {
        case SpecialFolder::History:
            return profileDir() + "\\Local Settings\\History";
        case SpecialFolder::TemporaryInternetFiles:
            return profileDir() + "\\Local Settings\\Temporary Internet Files";
        case SpecialFolder::Cookies:
            return profileDir() + "\\Cookies";
        case SpecialFolder::AppData:
            return profileDir() + "\\Application Data";
    }
    return std::nullopt;
}

std::string Paths::firefoxRoot() {
    const std::string home = homeDir();
    const std::string classic = home + "/.mozilla/firefox";
    std::error_code ec;
    // The classic folder wins whenever it is a directory, even if the XDG one also exists.
    if (fs::is_directory(classic, ec)) return classic;
    // A current Firefox creates its profiles under the XDG configuration folder in a new home.
    return xdgConfigHome() + "/mozilla/firefox";
}

std::vector<Mount> Paths::mounts() {
    // AppData always has a case in specialFolder's switch, so the dereference has a value.
    const std::string appData = *specialFolder(SpecialFolder::AppData);
    const std::string home = homeDir();
    // Order matters: route() takes the first mount whose components are a prefix of the path.
    return {
        {appData + "\\Mozilla\\Firefox\\Profiles", firefoxRoot()},
        {appData + "\\Opera\\Opera\\profile", home + "/.opera"},
        {appData + "\\Netscape", home + "/.netscape"},
    };
}

std::string HostRoute::hostPath() const {
    std::string out = root;
    for (const std::string& n : names) {
        // No separator is doubled, so root "/" with {"etc", "x"} gives "/etc/x".
        if (out.empty() || out.back() != '/') out += "/";
        out += n;
    }
    return out;
}

std::optional<HostRoute> Paths::route(std::string_view windowsPath) {
    // An embedded NUL would end the path early in the C calls, so such paths are refused outright.
    if (windowsPath.find('\0') != std::string_view::npos) return std::nullopt;
    if (!windowsPath.empty() && windowsPath[0] == '/') {
        HostRoute r{"/", {}};
        std::string path(windowsPath);
        std::replace(path.begin(), path.end(), '\\', '/');
        // A host path is only split, so its ".." components remain and are not matched ignoring
        // case.
        for (const auto& part : split(path, '/'))
            if (!part.empty()) r.names.emplace_back(part);
        return r;
    }
    std::string_view rest;
    if (!onDriveC(windowsPath, rest)) return std::nullopt;
    const std::vector<std::string> comps = components(rest);

    for (const Mount& m : mounts()) {
        std::string_view mrest;
        onDriveC(m.windowsPath, mrest);
        const std::vector<std::string> mc = components(mrest);
        if (mc.size() > comps.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < mc.size(); ++i)
            same = iequals(mc[i], comps[i]);
        if (same) return HostRoute{m.hostPath, resolve(m.hostPath, comps, mc.size())};
    }
    const std::string drive = Prefix::driveC();
    // Paths under no mount resolve below drive_c from their first component.
    return HostRoute{drive, resolve(drive, comps, 0)};
}

std::string Paths::toHost(std::string_view windowsPath) {
    if (windowsPath.find('\0') != std::string_view::npos) return {};
    if (!windowsPath.empty() && windowsPath[0] == '/') {
        // A host path is returned with only its separators changed, without the splitting route()
        // does.
        std::string out(windowsPath);
        std::replace(out.begin(), out.end(), '\\', '/');
        return out;
    }
    const auto r = route(windowsPath);
    return r ? r->hostPath() : std::string();
}

UniqueFd Paths::openNoLinks(std::string_view windowsPath, int flags) {
    const auto r = route(windowsPath);
    if (!r) return {};
    // An empty name list opens the root itself with the caller's flags, following it if it is a
    // link.
    if (r->names.empty()) return UniqueFd(::open(r->root.c_str(), flags | O_CLOEXEC));
    // The root is opened following links, because the mount roots may be links to the browsers'
    // folders.
    UniqueFd at(::open(r->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Every name but the last must open as a directory without following a link, so a link
    // anywhere below the root ends the walk.
    for (std::size_t i = 0; at && i + 1 < r->names.size(); ++i) {
        // ".." can appear only in host paths; refusing it keeps the walk from climbing above the
        // root.
        if (r->names[i] == "..") return {};
        at.reset(
            ::openat(at.get(), r->names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!at || r->names.back() == "..") return {};
    // O_NOFOLLOW on the last name makes a final link fail instead of being opened through.
    return UniqueFd(::openat(at.get(), r->names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::vector<DirEntry>> Paths::listFd(int folderFd) {
    // The duplicate shares its file offset with folderFd, so rewinddir resets a position left by
    // earlier reads. closedir then closes only the duplicate.
    DIR* d = ::fdopendir(::dup(folderFd));
    if (!d) return std::nullopt;
    ::rewinddir(d);
    std::vector<DirEntry> out;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        // Each entry is examined relative to folderFd, without following links, so listings match
        // what openNoLinks would reach.
        out.push_back(entryAt(folderFd, e->d_name));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return hostOrder(a.name, b.name); });
    return out;
}

std::optional<std::vector<DirEntry>> Paths::list(std::string_view windowsFolder,
                                                 std::string_view pattern) {
    const std::string host = toHost(windowsFolder);
    if (host.empty()) return std::nullopt;
    return listHost(host, pattern);
}

std::optional<std::vector<DirEntry>> Paths::listHost(const std::string& hostFolder,
                                                     std::string_view pattern) {
    std::error_code ec;
    fs::directory_iterator it(hostFolder, ec);
    if (ec) return std::nullopt;
    std::vector<DirEntry> out;
    // An error partway through fails the whole listing instead of returning a partial one.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        DirEntry e;
        e.name = it->path().filename().string();
        // The pattern filters before any status call, so unmatched names cost no lookup.
        if (!matches(e.name, pattern)) continue;
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        e.isDir = fs::is_directory(st);
        e.isLink = fs::is_symlink(st);
        e.readOnly =
            !fs::is_symlink(st) && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
        out.push_back(std::move(e));
    }
    if (ec) return std::nullopt;
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return hostOrder(a.name, b.name); });
    return out;
}

bool Paths::matches(std::string_view name, std::string_view pattern) {
    // "*" and "*.*" match every name, including names without a dot.
    if (pattern == "*" || pattern == "*.*") return true;
    if (globMatch(name, pattern)) return true;
    // "name.*" also finds "name" (a name without an extension matches ".*").
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return globMatch(name, pattern.substr(0, pattern.size() - 2));
    return false;
}

bool Paths::setReadOnly(const std::string& hostPath, bool readOnly) {
    std::error_code ec;
    // Only the owner's write bit changes; other permission bits are left as they are.
    fs::permissions(hostPath, fs::perms::owner_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add, ec);
    return !ec;
}

bool Paths::ensureDriveFolders() {
    std::vector<std::string> folders = {windowsDir(), tempDir()};
    for (SpecialFolder id : {SpecialFolder::History, SpecialFolder::TemporaryInternetFiles,
                             SpecialFolder::Cookies, SpecialFolder::AppData})
        folders.push_back(*specialFolder(id));
    bool ok = true;
    // Every folder is attempted even after a failure; the result is false if any one of them
    // failed.
    for (const std::string& f : folders) {
        std::error_code ec;
        fs::create_directories(toHost(f), ec);
        if (ec) ok = false;
    }
    return ok;
}

}  // namespace cl::platform
