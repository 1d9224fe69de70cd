// The cleaning tasks: remove the browser's traces (history, typed addresses, temporary files,
// cookies, form and password auto-completion) for every task whose switch is on. The same
// steps run from Clean now on the window thread and from the automatic-cleaning worker; no
// step reports a failure, a trace that cannot be removed is simply left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/StopToken.h"
#include "platform/security/Security.h"

namespace cl::cleaner {

// One trace that a run removed or, in a dry run, would remove; or, for a browser profile,
// what one task removed there (BrowserData) or why it left something (BrowserSkip).
struct Trace {
    enum class Kind {
        HistoryPage,
        CacheEntry,
        File,
        Folder,
        IndexWipe,
        RegistryKey,
        BrowserData,
        BrowserSkip
    };
    Kind kind;
    // URL, host path or registry key ("HKCU\..." / "HKLM\..."); BrowserData: what was
    // counted ("cookies"); BrowserSkip: the reason.
    std::string name;
    int task = -1;            // the task (0..5) of RunCleaningTasks that met it; -1 elsewhere
    std::uint64_t count = 0;  // File: its size; BrowserData: rows, or bytes of a cache
    std::string browser;      // BrowserData, BrowserSkip: "Chromium", "Firefox", ...
    std::string profile;      // BrowserData, BrowserSkip: the profile's name
    std::uint64_t files = 0;  // BrowserData of a cache: the files its bytes were in
    bool left = false;        // BrowserSkip: traces stay behind (a missing store holds none)
};
const char* traceKindName(Trace::Kind kind);

struct CleanOptions {
    bool dryRun = false;                        // report only, remove nothing
    std::function<void(const Trace&)> onTrace;  // called for each trace; may be empty
    const core::StopToken* stop = nullptr;      // checked between steps; a stop ends the run
};

// Task switches, in task order; a task runs when its value is exactly 1.
inline constexpr int kTaskCount = 6;
extern const char* const kTaskSwitch[kTaskCount];

// Performs, in order, every task whose switch is on: on the emulated store, then on every
// browser profile of the desktop (BrowserCleaner.h).
void RunCleaningTasks(const CleanOptions& options = {});

// Empties a folder tree (a Windows path on the drive). "desktop.ini" is kept unless
// deleteDesktopIni; with wipeIndexDat an "index.dat" is overwritten past its header before
// its deletion is tried. Read-only entries lose that attribute first; files in use stay.
// Symbolic links are removed, never followed; a folder reached through a link (at the folder
// or at any folder above it on the drive) is not cleaned at all.
void CleanFolder(const std::string& folder, bool deleteDesktopIni, bool wipeIndexDat,
                 const CleanOptions& options = {});

// Empties an open folder the same way, "desktop.ini" and "index.dat" being files like any
// other; files are reported with their size.
void CleanFolderFd(int folderFd, const std::string& hostFolder, const CleanOptions& options);

// Overwrites folder\name with zero bytes past its 64-byte header, in blocks of 10000 bytes.
void WipeIndexFile(const std::string& folder, const std::string& name);

// Deletes the URL cache's cookie entries (cookies true) or every other entry (false).
void DeleteCacheEntries(bool cookies, const CleanOptions& options = {});

// "S-1-<last byte of the six-byte authority>-<sub>-<sub>...": the text the protected
// storage's key is named with.
std::string UserSidText(const platform::Sid& sid);
// The current user's (S-1-22-1-<uid>).
std::string UserSidText();

}  // namespace cl::cleaner
