/*
 * Starts /bin/sleep 300 under a browser's executable name and waits until exec has finished.
 * ended() keeps the wait status once the process is reaped, so later ended() and killed() calls
 * read it without waiting again.
 */
#include "tests/support/DummyProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace cl::test {

void scopeProcessesToThisTest() {
    ::setenv("CLOAKLINE_PROCESS_SCOPE", std::to_string(::getpid()).c_str(), 1);
}

DummyProcess::DummyProcess(const std::string& dir, const std::string& exeName) {
    scopeProcessesToThisTest();
    fs::create_directories(dir);
    const std::string path = dir + "/" + exeName;
    std::error_code ec;
    // An existing copy is reused, so dummies with the same name share one file; errors stay in ec
    // and are not thrown.
    if (!fs::exists(path, ec)) fs::copy_file("/bin/sleep", path, ec);
    fs::permissions(path, fs::perms(0755), ec);
    proc_ = Process({path, "300"});
    pid_ = proc_.pid();
    // The process snapshot names a process by its executable only once exec has happened.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 2 ms, for at most 5 s, until /proc/<pid>/exe names the copy.
    while (proc_.started() && std::chrono::steady_clock::now() < deadline &&
           fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) != path)
        ::usleep(2000);
}

bool DummyProcess::ended(std::chrono::milliseconds timeout) {
    // Once status_ is set, the process is not waited for again, since a reaped child cannot be
    // waited on twice.
    if (!status_ && proc_.started()) status_ = proc_.wait(timeout);
    return status_.has_value();
}

bool DummyProcess::killed(std::chrono::milliseconds timeout) {
    // A process that exited on its own with code 0 is ended but not killed.
    return ended(timeout) && WIFSIGNALED(*status_) && WTERMSIG(*status_) == SIGKILL;
}

}  // namespace cl::test
