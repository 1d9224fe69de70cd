#include "tests/support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"

extern char** environ;

namespace cl::test {
namespace {

// The program file as the shell would find it: a name with a "/" as given, else the first
// executable file of that name on PATH.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(file.c_str(), X_OK) == 0)
            return file;
        start = end + 1;
    }
    return {};
}

void redirect(int target, const char* file, int flags) {
    const int fd = ::open(file, flags | O_CLOEXEC, 0644);
    if (fd < 0) ::_exit(127);
    if (fd == target) {  // already in place: only the close-on-exec flag must go
        ::fcntl(fd, F_SETFD, 0);
        return;
    }
    if (::dup2(fd, target) < 0) ::_exit(127);
    ::close(fd);
}

// The child is tied to the test: PR_SET_PDEATHSIG kills it when the test's thread that
// started it ends, a crash of the test included, so no helper outlives its test. It gets a
// process group of its own, so a stop reaches what it starts too.
pid_t spawn(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
            const std::string& err) {
    if (argv.empty()) return -1;
    // Everything the child needs is made before the fork: after it, the child calls only
    // functions that are safe in a copy of a process with threads.
    const std::string program = findProgram(argv[0]);
    if (program.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const char* inFile = in.empty() ? "/dev/null" : in.c_str();
    const char* outFile = out.empty() ? "/dev/null" : out.c_str();
    const char* errFile = err.empty() ? "/dev/null" : err.c_str();
    char** env = environ;
    // A failed exec reports its errno here; the pipe closes empty on success.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        redirect(0, inFile, O_RDONLY);
        redirect(1, outFile, O_WRONLY | O_CREAT | O_TRUNC);
        redirect(2, errFile, O_WRONLY | O_CREAT | O_TRUNC);
        ::execve(program.c_str(), args.data(), env);
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    const platform::UniqueFd reader(report[0]);
    if (pid < 0) return -1;
    int e = 0;
    ssize_t n;
    do {
        n = ::read(reader.get(), &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {  // the exec failed: nothing runs
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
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

int readPortFile(const std::string& portFile, Process& proc) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (const auto text = platform::readFile(portFile)) return std::atoi(text->c_str());
        if (proc.wait(std::chrono::milliseconds(20))) return 0;
    }
    return 0;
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
