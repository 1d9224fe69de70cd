// Running processes, read from /proc: the snapshot, and the two browser operations built on
// it. A program is named by its Windows file name ("firefox.exe"): names compare ignoring
// case and a trailing ".exe", and a browser's name also covers its Linux executables
// (firefox.exe: firefox, firefox-esr, firefox-bin; mozilla.exe: mozilla, mozilla-bin,
// seamonkey, seamonkey-bin; netscape.exe: netscape, netscape-bin, navigator-bin; opera.exe:
// opera). Only the user's own processes are seen: another user's browser can neither be
// ended nor is its profile ours.
//
// CLOAKLINE_PROCESS_SCOPE=<pid> narrows the snapshot to that process's descendants, so a
// test sees only the dummy browsers it started, never a real one or another test's.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace cl::platform {

struct ProcessInfo {
    pid_t pid = 0;
    std::string exeName;  // file name of the executable, e.g. "firefox-esr"
};

// The user's running processes in pid order (ended ones not yet reaped are left out).
std::vector<ProcessInfo> processSnapshot();
// True when a process's executable name answers to a program name (rules above).
bool processNameMatches(std::string_view exeName, std::string_view programName);
// True when any process of the snapshot answers to the name.
bool IsProcessRunning(std::string_view programName);
// Ends the first process (lowest pid) answering to the name at once (SIGKILL); later ones
// keep running. False when none runs or it cannot be ended.
bool TerminateProcessByName(std::string_view programName);
// Ends the process of that id at once (SIGKILL) and waits up to waitMs for it to be gone.
// False when it cannot be ended or did not end in time.
bool TerminateProcessById(pid_t pid, int waitMs);

}  // namespace cl::platform
