#include "tests/support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/AtomicFile.h"

extern char** environ;

namespace cl::test {
namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.empty() ? "/dev/null" : err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a stop reaches what it starts too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

}  // namespace

Process::Process(std::vector<std::string> argv, const std::string& stdoutFile,
                 const std::string& stderrFile)
    : pid_(spawn(argv, "", stdoutFile, stderrFile)) {}

Process::~Process() {
    stop();
}

Process::Process(Process&& o) noexcept : pid_(o.pid_) {
    o.pid_ = -1;
}

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        stop();
        pid_ = o.pid_;
        o.pid_ = -1;
    }
    return *this;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || r < 0) {
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int Process::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return 0;
    const pid_t pid = pid_;
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    if (auto st = wait(grace)) {
        ::kill(-pid, SIGKILL);  // anything left in its group
        return *st;
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid_ = -1;
    return status;
}

RunResult run(const std::vector<std::string>& argv, const std::string& stdinText,
              std::chrono::milliseconds timeout) {
    char tmpl[] = "/tmp/cloakline-run-XXXXXX";
    RunResult r;
    if (!::mkdtemp(tmpl)) return r;
    const std::string dir = tmpl;
    const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    platform::writeFileAtomic(in, stdinText);
    const pid_t pid = spawn(argv, in, out, err);
    int status = 0;
    bool done = false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid > 0 && std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            done = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid > 0 && !done) {  // a time-out still ends the child
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    r.exitCode = done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = platform::readFile(out).value_or("");
    r.err = platform::readFile(err).value_or("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return r;
}

}  // namespace cl::test
