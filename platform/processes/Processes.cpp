/*
 * Lists the current user's live processes from /proc, optionally narrowed to the descendants of a
 * pid named by the environment, and matches their executable names to a program name ignoring
 * case, with ".exe" stripped and a table of alternate executable names. The terminate calls pin
 * each candidate with a pidfd before signalling, so a reused pid cannot be hit.
 */
#include "platform/processes/Processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"

namespace fs = std::filesystem;

namespace cl::platform {
namespace {

struct Alias {
    std::string_view program;
    std::array<std::string_view, 4> names;
};
// Each row lists the executables accepted for one program key; empty slots are padding and never
// match.
constexpr Alias kAliases[] = {
    {"firefox", {"firefox", "firefox-esr", "firefox-bin", ""}},
    {"mozilla", {"mozilla", "mozilla-bin", "seamonkey", "seamonkey-bin"}},
    {"netscape", {"netscape", "netscape-bin", "navigator-bin", ""}},
    {"opera", {"opera", "", "", ""}},
};

std::string_view stripExe(std::string_view s) {
    return iendsWith(s, ".exe") ? s.substr(0, s.size() - 4) : s;
}

struct Status {
    std::string name;  // the kernel's short name (15 characters at most)
    char state = '?';
    uid_t uid = static_cast<uid_t>(-1);
    pid_t ppid = 0;
};

std::optional<Status> readStatus(pid_t pid) {
    const auto text = readFile("/proc/" + std::to_string(pid) + "/status");
    if (!text) return std::nullopt;
    Status st;
    // Lines are "Key:\tvalue"; lines without a colon are skipped, and missing keys leave the
    // defaults.
    for (const std::string& line : split(*text, '\n')) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view key(line.data(), colon);
        const std::string value = trim(std::string_view(line).substr(colon + 1));
        if (key == "Name")
            st.name = value;
        else if (key == "State" && !value.empty())
            st.state = value[0];
        else if (key == "Uid")
            st.uid = static_cast<uid_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "PPid")
            st.ppid = static_cast<pid_t>(std::strtol(value.c_str(), nullptr, 10));
    }
    return st;
}

// The executable's file name: from the exe link, else the kernel's short name. Empty for
// kernel threads, which run no program file.
std::string exeName(pid_t pid, const Status& st) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec) {
        std::string name = exe.filename().string();
        constexpr std::string_view kDeleted = " (deleted)";  // replaced while running
        // The suffix is cut only when something precedes it, so a name that is exactly "
        // (deleted)" stays as it is.
        if (name.size() > kDeleted.size() && name.ends_with(kDeleted))
            name.resize(name.size() - kDeleted.size());
        return name;
    }
    // Other read errors, such as a denied link, fall back to the kernel's short name.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return st.name;
}

struct Entry {
    ProcessInfo info;
    pid_t ppid = 0;
};

std::vector<Entry> scan() {
    std::vector<Entry> out;
    const uid_t me = ::getuid();
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        const auto st = readStatus(pid);
        // Processes of other users, zombies and dead tasks are skipped, as are those whose status
        // cannot be read.
        if (!st || st->uid != me || st->state == 'Z' || st->state == 'X') continue;
        std::string exe = exeName(pid, *st);
        if (exe.empty()) continue;
        out.push_back({{pid, std::move(exe)}, st->ppid});
    }
    // Sorting by pid makes "the first match" in callers the lowest pid.
    std::sort(out.begin(), out.end(),
              [](const Entry& a, const Entry& b) { return a.info.pid < b.info.pid; });
    return out;
}

// Keeps only the descendants of the scope process named by the environment, if any.
void applyScope(std::vector<Entry>& entries) {
    const char* scope = std::getenv("CLOAKLINE_PROCESS_SCOPE");
    if (!scope || !*scope) return;
    const pid_t root = static_cast<pid_t>(std::strtol(scope, nullptr, 10));
    std::map<pid_t, pid_t> parent;
    for (const Entry& e : entries)
        parent[e.info.pid] = e.ppid;
    auto inScope = [&](pid_t pid) {
        // The walk climbs at most 64 parents. Ancestors missing from the snapshot are read from
        // /proc. The root process itself is never kept, only its descendants. Example: root 100,
        // with 120 (parent 110) and 110 (parent 100): 120 → 110 → 100 returns true.
        for (int depth = 0; depth < 64; ++depth) {
            const auto it = parent.find(pid);
            if (it == parent.end()) {
                const auto st = readStatus(pid);  // an ancestor of another user or state
                if (!st) return false;
                pid = st->ppid;
            } else {
                pid = it->second;
            }
            if (pid == root) return true;
            // Reaching init or pid 0 without meeting root means the process lies outside the
            // scope.
            if (pid <= 1) return false;
        }
        return false;
    };
    std::erase_if(entries, [&](const Entry& e) { return !inScope(e.info.pid); });
}

std::vector<Entry> snapshotEntries() {
    std::vector<Entry> entries = scan();
    applyScope(entries);
    return entries;
}

}  // namespace

std::vector<ProcessInfo> processSnapshot() {
    std::vector<ProcessInfo> out;
    for (Entry& e : snapshotEntries())
        out.push_back(std::move(e.info));
    return out;
}

bool processNameMatches(std::string_view exeName, std::string_view programName) {
    const std::string_view exe = stripExe(exeName);
    const std::string_view want = stripExe(programName);
    // An empty program name, including a bare ".exe", matches nothing.
    if (want.empty()) return false;
    if (iequals(exe, want)) return true;
    for (const Alias& a : kAliases) {
        // A program name that is a table key also accepts every non-empty alternate listed for it;
        // an alternate name given as the program name matches only itself.
        if (!iequals(a.program, want)) continue;
        for (std::string_view n : a.names)
            if (!n.empty() && iequals(exe, n)) return true;
    }
    return false;
}

bool IsProcessRunning(std::string_view programName) {
    for (const Entry& e : snapshotEntries())
        if (processNameMatches(e.info.exeName, programName)) return true;
    return false;
}

bool TerminateProcessByName(std::string_view programName) {
    for (const Entry& e : snapshotEntries()) {
        if (!processNameMatches(e.info.exeName, programName)) continue;
        // Pin the process, then check it is still the one we saw, so a reused pid is never hit.
        const UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, e.info.pid, 0)));
        // A process gone between the snapshot and this point is skipped.
        if (!fd) continue;  // gone since the snapshot: the next one is the first now
        const auto st = readStatus(e.info.pid);
        // Status and name are read again after pinning, so a pid taken over by another program
        // counts as a mismatch.
        const bool same =
            st && st->state != 'Z' && processNameMatches(exeName(e.info.pid, *st), programName);
        const bool ok =
            same && ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0) == 0;
        // Only the first matching process that is still the same one gets the signal; its result
        // is returned and the rest are left alone.
        if (same) return ok;
    }
    return false;
}

bool TerminateProcessById(pid_t pid, int waitMs) {
    if (pid <= 0) return false;
    // Pinned first, so the signal and the wait are for that process and no later holder of
    // its id; the descriptor turns readable when it has ended.
    const UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!fd) return false;
    if (::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0) != 0) return false;
    pollfd p{fd.get(), POLLIN, 0};
    // poll returns 1 once the pidfd turns readable, that is, once the process has ended; a
    // negative waitMs waits without limit, and 0 only checks.
    return ::poll(&p, 1, waitMs) == 1;
}

}  // namespace cl::platform
