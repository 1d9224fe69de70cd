// A child process owned by a test: stopped (SIGTERM, then SIGKILL after a grace period) when
// the object goes, and killed by the kernel when the test's thread that started it ends, so
// no test leaves a process behind, not even a test that crashes. Start a helper on a thread
// that lives as long as the helper is needed (the test's own thread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cl::test {

class Process {
  public:
    Process() = default;
    // argv[0] is the program path; the child inherits the test's environment (its prefix).
    // stdoutFile / stderrFile: where the output goes ("" = /dev/null).
    explicit Process(std::vector<std::string> argv, const std::string& stdoutFile = "",
                     const std::string& stderrFile = "");
    ~Process();
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // SIGTERM, wait up to grace, then SIGKILL; returns the exit status (as waitpid gives it).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // Waits for the exit; nullopt on time-out (the process keeps running).
    std::optional<int> wait(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
};

// A server started on port 0 writes the port it got to portFile once it listens: that port,
// or 0 when the process ended first or the file did not come within 10 s.
int readPortFile(const std::string& portFile, Process& proc);

// Runs a program to its end and returns its exit code and output (stdout, then stderr).
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
RunResult run(const std::vector<std::string>& argv, const std::string& stdinText = "",
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace cl::test
