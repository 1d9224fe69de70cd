#include "platform/base/Prefix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/base/UniqueFd.h"
#include "platform/base/XdgDirs.h"

namespace cl::platform {
namespace {

std::mutex g_mutex;
std::string g_root;  // empty until first computed
std::atomic<std::uint64_t> g_generation{1};

std::string computeRoot() {
    if (const char* p = std::getenv("CLOAKLINE_PREFIX"); p && *p) {
        std::string s = p;
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    }
    return xdgDataHome() + "/cloakline";
}

}  // namespace

std::string Prefix::root() {
    std::lock_guard lock(g_mutex);
    if (g_root.empty()) g_root = computeRoot();
    return g_root;
}

std::string Prefix::registryFile() {
    return root() + "/registry.db";
}
std::string Prefix::appDir() {
    return root() + "/app/";
}
std::string Prefix::driveC() {
    return root() + "/drive_c";
}
std::string Prefix::runDir() {
    return root() + "/run";
}

bool Prefix::ensureCreated(std::string* why) {
    std::error_code ec;
    const std::string r = root();
    const auto fail = [why](const std::string& dir, int err) {
        if (why) *why = dir + ": " + std::strerror(err);
        return false;
    };
    // The prefix holds the settings (the last host visited among them): a new one is the
    // user's alone. A folder that already exists keeps its mode.
    if (!std::filesystem::exists(r, ec)) {
        std::filesystem::create_directories(std::filesystem::path(r).parent_path(), ec);
        if (::mkdir(r.c_str(), 0700) != 0 && errno != EEXIST) return fail(r, errno);
    }
    for (const std::string& d : {r, r + "/app", r + "/drive_c", r + "/run"}) {
        std::error_code made;
        std::filesystem::create_directories(d, made);
        if (!std::filesystem::is_directory(d, ec)) return fail(d, made ? made.value() : ENOTDIR);
    }
    // Settings, lists and locks are written here: a prefix that cannot be written is of no use.
    for (const std::string& d : {r, r + "/run"})
        if (::access(d.c_str(), W_OK) != 0) return fail(d, errno);
    // run/ holds locks and sockets: keep it to the user. A run/ that is a link is used as it
    // is: its target is not ours to change.
    const UniqueFd run(
        ::open((r + "/run").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (run) ::fchmod(run.get(), 0700);
    // Made here, 0600, before SQLite opens it (SQLite would create it 0644 less the umask);
    // its journal files take the same mode.
    const UniqueFd created(
        ::open(registryFile().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return true;
}

void Prefix::reset() {
    {
        std::lock_guard lock(g_mutex);
        g_root.clear();
    }
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t Prefix::generation() {
    return g_generation.load(std::memory_order_acquire);
}

}  // namespace cl::platform
