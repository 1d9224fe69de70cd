// The service control of a prefix, in place of the Service Control Manager. A service is a
// program registered under HKLM SYSTEM\CurrentControlSet\Services\<name> with its ImagePath.
// Start runs it detached (its own session, reparented away from the starter) without
// arguments, with the service's name in CLOAKLINE_SERVICE, and keeps a pid file in run/;
// stop sends SIGTERM, waits, and kills the service's process group after a bound. The status
// comes from the process and the state the service reports in run/.
//
// A pid file names the process by pid, start time and boot, so a service that crashed, or a
// pid that another program has taken since, never reads as running and is never signalled.
// Start and stop of one service are serialised across processes by a lock in run/.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cl::platform {

inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr const char* kImagePathValue = "ImagePath";
// The variable that tells a started service its own name.
inline constexpr const char* kServiceNameVariable = "CLOAKLINE_SERVICE";

enum class ServiceState {
    Stopped,
    StartPending,
    StopPending,
    Running,
    ContinuePending,
    PausePending,
    Paused,
};

// The status texts: "stopped", "starting", "stopping", "running" (also for continue and pause
// pending), "paused".
const char* serviceStatusText(ServiceState state);

class Services {
  public:
    // How long stop waits after SIGTERM before it kills the service.
    static constexpr std::chrono::milliseconds kStopBound{10000};

    // Names are what a file name may carry: letters, digits, '.', '-', '_' (not "." or "..").
    static bool validName(std::string_view name);

    // Registers (or re-registers) name with the program at imagePath (made absolute).
    static bool install(std::string_view name, std::string_view imagePath);
    static bool remove(std::string_view name);
    // The registered program; nullopt when the service is not registered.
    static std::optional<std::string> imagePath(std::string_view name);

    // Starts the registered program. False when the service is not registered, already runs,
    // one of its run files cannot be used, or the program cannot be started; why (when given)
    // says which.
    static bool start(std::string_view name, std::string* why = nullptr);
    // Sends the stop and waits for the end (SIGKILL to its process group after bound). False
    // when the service is not registered or does not run, or its lock cannot be used; why
    // (when given) says which.
    static bool stop(std::string_view name, std::chrono::milliseconds bound = kStopBound,
                     std::string* why = nullptr);
    // What keeps the service from being started or stopped at all in its run files (its lock
    // anything but a regular file, a directory in place of its pid or state file), in a
    // sentence naming the file; empty when nothing does.
    static std::string runFileFault(std::string_view name);

    // nullopt when the status cannot be queried (the service is not registered).
    static std::optional<ServiceState> query(std::string_view name);
    // serviceStatusText of query(), or the empty text when it cannot be queried.
    static std::string status(std::string_view name);
    // The process of a running service.
    static std::optional<int> processId(std::string_view name);

    // ---- Inside a started service ----
    // The service's own name (kServiceNameVariable); empty when not started as a service.
    static std::string ownName();
    // Records the state this process is in, for status(). False outside a service.
    static bool reportState(ServiceState state);
};

}  // namespace cl::platform
