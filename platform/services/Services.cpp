#include "platform/services/Services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/FdIo.h"
#include "platform/base/RunFile.h"
#include "platform/base/Text.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"

extern char** environ;

namespace cl::platform {
namespace {

constexpr std::chrono::milliseconds kPoll{10};
// After SIGKILL only an uninterruptible sleep can keep the process; do not hang on it forever.
constexpr std::chrono::milliseconds kKillWait{5000};

struct StateWord {
    ServiceState state;
    const char* word;
};
constexpr StateWord kStateWords[] = {
    {ServiceState::Stopped, "stopped"},
    {ServiceState::StartPending, "starting"},
    {ServiceState::StopPending, "stopping"},
    {ServiceState::Running, "running"},
    {ServiceState::ContinuePending, "continuing"},
    {ServiceState::PausePending, "pausing"},
    {ServiceState::Paused, "paused"},
};

const char* stateWord(ServiceState s) {
    for (const auto& w : kStateWords)
        if (w.state == s) return w.word;
    return "stopped";
}

std::optional<ServiceState> stateOfWord(std::string_view word) {
    for (const auto& w : kStateWords)
        if (word == w.word) return w.state;
    return std::nullopt;
}

std::string serviceKey(std::string_view name) {
    return std::string(kServicesKey) + "\\" + std::string(name);
}

std::string runName(std::string_view name, const char* ending) {
    return "service-" + toLower(name) + ending;
}

std::string runFile(std::string_view name, const char* ending) {
    return RunFile::path(runName(name, ending));
}

const std::string& bootId() {
    static const std::string id =
        trim(readFile("/proc/sys/kernel/random/boot_id").value_or(std::string()));
    return id;
}

// The identity of one process: pid, start time (clock ticks since boot) and the boot.
struct ProcessMark {
    int pid = 0;
    unsigned long long start = 0;
    std::string boot;
};

struct ProcStat {
    char state = '?';
    unsigned long long start = 0;
};

std::optional<ProcStat> procStat(int pid) {
    const auto text = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    // The name in parentheses may hold blanks and ')': the fields start after the last ')'.
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::vector<std::string> fields;
    for (const auto& f : split(std::string_view(*text).substr(close + 1), ' '))
        if (!f.empty()) fields.push_back(f);
    // fields[0] is the state (field 3 of stat), fields[19] the start time (field 22).
    if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
    ProcStat s;
    s.state = fields[0][0];
    char* end = nullptr;
    s.start = std::strtoull(fields[19].c_str(), &end, 10);
    if (*end != '\0' && *end != '\n') return std::nullopt;
    return s;
}

std::optional<ProcessMark> markOf(int pid) {
    const auto s = procStat(pid);
    if (!s) return std::nullopt;
    return ProcessMark{pid, s->start, bootId()};
}

// The marked process still lives: same pid, same start, same boot, and not a zombie waiting
// for a parent that does not reap.
bool alive(const ProcessMark& m) {
    if (m.pid <= 0 || m.boot != bootId()) return false;
    const auto s = procStat(m.pid);
    return s && s->start == m.start && s->state != 'Z' && s->state != 'X';
}

std::optional<ProcessMark> readPidFile(std::string_view name) {
    const auto text = RunFile::read(runName(name, ".pid"));
    if (!text) return std::nullopt;
    const auto parts = split(trim(*text), ' ');
    if (parts.size() != 3) return std::nullopt;
    ProcessMark m;
    char* end = nullptr;
    const long pid = std::strtol(parts[0].c_str(), &end, 10);
    if (*end || pid <= 0 || pid > 0x3fffffff) return std::nullopt;
    m.pid = static_cast<int>(pid);
    m.start = std::strtoull(parts[1].c_str(), &end, 10);
    if (*end) return std::nullopt;
    m.boot = parts[2];
    return m;
}

bool writePidFile(std::string_view name, const ProcessMark& m) {
    return RunFile::write(runName(name, ".pid"), std::to_string(m.pid) + " " +
                                                     std::to_string(m.start) + " " + m.boot + "\n");
}

bool writeStateFile(std::string_view name, int pid, ServiceState state) {
    return RunFile::write(runName(name, ".state"),
                          std::to_string(pid) + " " + stateWord(state) + "\n");
}

void removeRunFiles(std::string_view name) {
    ::unlink(runFile(name, ".pid").c_str());
    ::unlink(runFile(name, ".state").c_str());
}

// The running service of name, from its pid file.
std::optional<ProcessMark> runningMark(std::string_view name) {
    auto m = readPidFile(name);
    if (!m || !alive(*m)) return std::nullopt;
    return m;
}

// Holds the control lock of one service while it lives.
class ControlLock {
  public:
    explicit ControlLock(std::string_view name)
        : lock_(runName(name, ".lock"), RunLock::Wait::Yes) {}
    bool held() const { return lock_.held(); }
    const std::string& why() const { return lock_.why(); }

  private:
    RunLock lock_;
};

bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// Signals the marked process only while it is still that process. A pidfd pins the process
// between the check and the signal, so a pid freed in between is never hit.
bool signalMarked(const ProcessMark& m, int sig) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, m.pid, 0)));
    if (pidfd) {
        if (!alive(m)) return false;
        return ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) == 0;
    }
#endif
    return alive(m) && ::kill(m.pid, sig) == 0;
}

bool waitEnd(const ProcessMark& m, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (alive(m)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// Starts program detached: an intermediate child forks the service and exits, so the service
// is reparented and never becomes our zombie; the service makes its own session. Only
// async-signal-safe calls run between fork and exec. The service's pid, or nullopt.
std::optional<int> spawnDetached(const std::string& program, const std::string& nameEntry,
                                 const std::string& outName) {
    // Our environment with the service's name.
    std::vector<std::string> envStore;
    const std::string key = std::string(kServiceNameVariable) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, key.c_str(), key.size()) != 0) envStore.emplace_back(*e);
    envStore.push_back(nameEntry);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // The output file is ours alone: a link in its place is not followed (its target would be
    // truncated), anything but a regular file is not waited on.
    UniqueFd out = RunFile::open(outName, O_WRONLY | O_CREAT | O_TRUNC);
    if (!out) out.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    int pidPipe[2], execPipe[2];
    if (!devNull || !out || ::pipe2(pidPipe, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd pidRead(pidPipe[0]), pidWrite(pidPipe[1]);
    if (::pipe2(execPipe, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd execRead(execPipe[0]), execWrite(execPipe[1]);

    const pid_t middle = ::fork();
    if (middle < 0) return std::nullopt;
    if (middle == 0) {
        const pid_t service = ::fork();
        if (service < 0) ::_exit(1);
        if (service > 0) {
            writeAll(pidWrite.get(), &service, sizeof service);
            ::_exit(0);
        }
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
        ::dup2(devNull.get(), 0);
        ::dup2(out.get(), 1);
        ::dup2(out.get(), 2);
        // Nothing else of ours reaches the service (the exec pipe closes on exec).
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (::chdir("/") != 0) {
        }
        ::execve(argv[0], argv, envp.data());
        const int err = errno;
        writeAll(execWrite.get(), &err, sizeof err);
        ::_exit(127);
    }
    pidWrite.reset();
    execWrite.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t service = -1;
    if (readFull(pidRead.get(), &service, sizeof service) != sizeof service || service <= 0)
        return std::nullopt;
    int err = 0;
    if (readFull(execRead.get(), &err, sizeof err) != 0) return std::nullopt;  // exec failed
    return static_cast<int>(service);
}

}  // namespace

const char* serviceStatusText(ServiceState state) {
    switch (state) {
        case ServiceState::Stopped:
            return "stopped";
        case ServiceState::StartPending:
            return "starting";
        case ServiceState::StopPending:
            return "stopping";
        case ServiceState::Running:
        case ServiceState::ContinuePending:
        case ServiceState::PausePending:
            return "running";
        case ServiceState::Paused:
            return "paused";
    }
    return "";
}

bool Services::validName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool Services::install(std::string_view name, std::string_view imagePath) {
    if (!validName(name) || imagePath.empty()) return false;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(std::string(imagePath), ec);
    if (ec) return false;
    std::string data = absolute.lexically_normal().string();
    data.push_back('\0');
    return Registry::setValue(Hive::LocalMachine, serviceKey(name), kImagePathValue, kRegExpandSz,
                              data);
}

bool Services::remove(std::string_view name) {
    if (!validName(name)) return false;
    return Registry::deleteTree(Hive::LocalMachine, serviceKey(name));
}

std::optional<std::string> Services::imagePath(std::string_view name) {
    if (!validName(name)) return std::nullopt;
    const auto v = Registry::queryValue(Hive::LocalMachine, serviceKey(name), kImagePathValue);
    if (!v || (v->type != kRegSz && v->type != kRegExpandSz)) return std::nullopt;
    std::string path = v->data;
    while (!path.empty() && path.back() == '\0')
        path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

std::string Services::runFileFault(std::string_view name) {
    if (!validName(name)) return {};
    // A link or a FIFO in place of the pid or state file is replaced at the next write; a
    // directory is not.
    for (const char* ending : {".lock", ".pid", ".state"}) {
        struct stat st {};
        const bool lockFile = std::string_view(ending) == ".lock";
        if (!lockFile && (::lstat(runFile(name, ending).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            continue;
        if (std::string why = RunFile::fault(runName(name, ending)); !why.empty()) return why;
    }
    return {};
}

bool Services::start(std::string_view name, std::string* why) {
    const auto program = imagePath(name);
    if (!program) return fail(why, std::string(name) + " is not registered");
    ControlLock lock(name);
    if (!lock.held()) return fail(why, lock.why());
    if (runningMark(name)) return fail(why, std::string(name) + " runs already");
    removeRunFiles(name);
    // Its pid file could not be written: it would be started only to be stopped again.
    if (std::string fault = runFileFault(name); !fault.empty()) return fail(why, fault);
    const auto pid =
        spawnDetached(*program, std::string(kServiceNameVariable) + "=" + std::string(name),
                      runName(name, ".out"));
    if (!pid) return fail(why, "its program " + *program + " cannot run");
    // A service that already ended (or whose mark cannot be read) did not start.
    const auto mark = markOf(*pid);
    if (!mark || !alive(*mark)) return fail(why, "its program " + *program + " ended at once");
    if (writePidFile(name, *mark)) return true;
    // Untracked (run/ full or unwritable), it would run on unseen and each further start
    // would add another copy: it goes again, with what it started.
    signalMarked(*mark, SIGTERM);
    if (!waitEnd(*mark, kStopBound)) {
        if (alive(*mark)) ::kill(-mark->pid, SIGKILL);
        waitEnd(*mark, kKillWait);
    }
    removeRunFiles(name);
    return fail(why, runFile(name, ".pid") + " cannot be written");
}

bool Services::stop(std::string_view name, std::chrono::milliseconds bound, std::string* why) {
    if (!imagePath(name)) return fail(why, std::string(name) + " is not registered");
    ControlLock lock(name);
    if (!lock.held()) return fail(why, lock.why());
    const auto mark = runningMark(name);
    if (!mark) {
        removeRunFiles(name);
        return fail(why, std::string(name) + " does not run");
    }
    writeStateFile(name, mark->pid, ServiceState::StopPending);
    signalMarked(*mark, SIGTERM);
    if (!waitEnd(*mark, bound)) {
        // What the service started goes with it: its whole process group.
        if (alive(*mark)) ::kill(-mark->pid, SIGKILL);
        if (!waitEnd(*mark, kKillWait))
            return fail(why, std::string(name) + " does not end, even when killed");
    }
    removeRunFiles(name);
    return true;
}

std::optional<ServiceState> Services::query(std::string_view name) {
    if (!imagePath(name)) return std::nullopt;
    const auto mark = runningMark(name);
    if (!mark) return ServiceState::Stopped;
    const auto text = RunFile::read(runName(name, ".state"));
    if (!text) return ServiceState::StartPending;
    const auto parts = split(trim(*text), ' ');
    // A report of an earlier run of the service does not count.
    if (parts.size() != 2 || parts[0] != std::to_string(mark->pid))
        return ServiceState::StartPending;
    const auto state = stateOfWord(parts[1]);
    if (!state || *state == ServiceState::Stopped) return ServiceState::StopPending;
    return state;
}

std::string Services::status(std::string_view name) {
    const auto state = query(name);
    return state ? serviceStatusText(*state) : "";
}

std::optional<int> Services::processId(std::string_view name) {
    if (!validName(name)) return std::nullopt;
    const auto mark = runningMark(name);
    if (!mark) return std::nullopt;
    return mark->pid;
}

std::string Services::ownName() {
    const char* v = std::getenv(kServiceNameVariable);
    return v && validName(v) ? v : "";
}

bool Services::reportState(ServiceState state) {
    const std::string name = ownName();
    if (name.empty()) return false;
    return writeStateFile(name, static_cast<int>(::getpid()), state);
}

}  // namespace cl::platform
