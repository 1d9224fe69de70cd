/*
 * Finds the file a program name stands for and starts it without waiting for it to end.
 * resolveProgram picks the file: a drive-letter path goes through Paths::toHost, a path with a '/'
 * is taken as given, and a bare name is looked up in the PATH directories. spawnDetached builds
 * the child's argument list and environment, points its standard input at /dev/null, resets its
 * signal mask and handlers, and closes our descriptors from 3 up (from 4 when one is kept as 3). A
 * detached thread then waits for the child. open refuses option-like targets, maps Windows paths
 * and hands the target to xdg-open through startProgram.
 */
#include "platform/shell/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/paths/Paths.h"

// The process's own environment, walked in spawnDetached to copy every entry the caller does not
// override.
extern char** environ;

namespace cl::platform {
namespace {

// Resolved like any other program, so a missing opener fails with "no such program".
constexpr const char* kOpener = "xdg-open";

// Only a regular file counts: a directory with its execute bit set is not a program.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file that would run: a path as given (Windows paths mapped), a bare name from PATH.
std::string resolveProgram(std::string_view program) {
    if (program.empty()) return {};
    // Any second character ':' counts as a drive path here, so "C:\Tools\x.exe" and "C:x" both go
    // through Paths::toHost.
    if (program.size() >= 2 && program[1] == ':') {
        std::string host = Paths::toHost(program);
        return isExecutableFile(host) ? host : std::string();
    }
    if (program.find('/') != std::string_view::npos) {
        std::string path(program);
        return isExecutableFile(path) ? path : std::string();
    }
    // With PATH unset the fixed list is searched. An empty component, as in a leading ':' or
    // "/bin::/usr/bin", stands for the current directory, as in the shell.
    const char* env = std::getenv("PATH");
    for (const std::string& dir : split(env ? env : "/usr/local/bin:/usr/bin:/bin", ':')) {
        // The first executable found in PATH order wins.
        const std::string path = (dir.empty() ? "." : dir) + "/" + std::string(program);
        if (isExecutableFile(path)) return path;
    }
    return {};
}

// Both texts are views that need not end in a nul, so they are printed with explicit lengths
// through %.*s.
void complain(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "cloakline: cannot start %.*s: %.*s\n", int(what.size()), what.data(),
                 int(detail.size()), detail.data());
}

// Spawns argv without waiting; a detached thread reaps the child when it ends.
bool spawnDetached(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment = {}, int keptFd = -1) {
    // The kept descriptor is moved above 3 first, so the dup2 below always makes a new one
    // (without close-on-exec).
    UniqueFd kept(keptFd >= 0 ? ::fcntl(keptFd, F_DUPFD_CLOEXEC, 10) : -1);
    // When the descriptor cannot be duplicated nothing is started, rather than starting the
    // program without it.
    if (keptFd >= 0 && !kept) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only descriptor 0 is replaced; 1 and 2 stay below the closefrom bound and are inherited, so
    // the child writes to our stdout and stderr.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (kept) posix_spawn_file_actions_adddup2(&fa, kept.get(), 3);
    // Nothing of ours leaks into it, whatever was opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&fa, kept ? 4 : 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with nothing blocked and every signal at its default. SIGKILL and SIGSTOP
    // are left out because they cannot be caught or ignored anyway.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);  // an ignored SIGPIPE of ours is not its
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The caller's entries come first, then each of ours whose name none of them carries. For
    // example, caller {"CLOAKLINE_SERVICE=x"} with ours CLOAKLINE_SERVICE=y and PATH=... gives
    // CLOAKLINE_SERVICE=x and PATH.
    std::vector<char*> env;
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' has npos as its find result, so its whole text is taken as the
        // name.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& ours : environment)
            replaced = replaced || std::string_view(ours).substr(0, ours.find('=')) == name;
        if (!replaced) env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp, because args[0] is already a resolved path. rc is an error
    // number; errno is not used.
    const int rc = ::posix_spawn(&pid, args[0], &fa, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        complain(argv[0], std::strerror(rc));
        return false;
    }
    try {
        // The pid is captured by value. The wait is retried only on EINTR; any other failure just
        // ends the thread.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs; its exit stays unreaped until we end.
    }
    return true;
}

}  // namespace

bool Shell::startProgram(std::string_view program, std::string_view parameter) {
    return startProgram(program, parameter, {});
}

bool Shell::startProgram(std::string_view program, std::string_view parameter,
                         const std::vector<std::string>& environment, int keptFd) {
    // Resolution happens here, so argv[0] is the full path, while the complaint still names the
    // program as it was given.
    const std::string path = resolveProgram(program);
    if (path.empty()) {
        complain(program, "no such program");
        return false;
    }
    std::vector<std::string> argv{path};
    // An empty parameter means no argument at all, so an empty string is never passed.
    if (!parameter.empty()) argv.emplace_back(parameter);
    return spawnDetached(argv, environment, keptFd);
}

bool Shell::open(std::string_view target) {
    // xdg-open would read a leading '-' as an option.
    if (target.empty() || target.front() == '-') {
        complain(kOpener, "refusing to open \"" + std::string(target) + "\"");
        return false;
    }
    // Stricter than resolveProgram: "X:" must stand alone or be followed by a separator, so
    // "C:\doc.txt" is mapped while "C:relative" passes unchanged.
    const bool windowsPath = target.size() >= 2 && target[1] == ':' &&
                             (target.size() == 2 || target[2] == '\\' || target[2] == '/');
    const std::string what = windowsPath ? Paths::toHost(target) : std::string(target);
    return startProgram(kOpener, what);
}

// The same lookup as startProgram, without starting anything.
bool Shell::canStart(std::string_view program) {
    return !resolveProgram(program).empty();
}

}  // namespace cl::platform
