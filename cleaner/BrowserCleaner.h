// The cleaning tasks on the desktop's browsers: each task removes its traces from every
// profile found, editing the browser's own SQLite databases in place (one transaction per
// database, the browser's schema, never a file replaced) and emptying its disk caches by
// descriptor. A profile whose browser runs is not touched; a database that is missing,
// locked or of a schema not known here is left as it is. Everything met is reported as
// Trace::Kind::BrowserData and BrowserSkip; a dry run goes the same way, counting instead of
// editing.
#pragma once

#include <array>
#include <cstdint>

#include "cleaner/BrowserProfiles.h"
#include "cleaner/CleaningTasks.h"

namespace cl::cleaner {

using TaskSwitches = std::array<bool, kTaskCount>;

// Texts of the report.
inline constexpr const char* kSkipRunning = "close %s to clean it";
inline constexpr const char* kSkipMissing = "%s is missing";
inline constexpr const char* kSkipNotPlain = "%s is not a plain file";
inline constexpr const char* kSkipLocked = "%s is locked by another program";
inline constexpr const char* kSkipUnknownSchema = "%s has an unknown schema";
inline constexpr const char* kSkipFailed = "%s could not be edited: %s";
inline constexpr const char* kSkipCacheLink = "%s is a link, not a folder";
inline constexpr const char* kSkipTooLarge = "%s is larger than %s";

// Firefox's logins.json is read whole: one larger than this is left and named.
inline constexpr std::uint64_t kLoginsMaxBytes = 32u << 20;

// Runs the tasks that are on over every profile of findBrowserProfiles().
void cleanBrowsers(const TaskSwitches& on, const CleanOptions& options);
// The same over one profile.
void cleanBrowserProfile(const BrowserProfile& profile, const TaskSwitches& on,
                         const CleanOptions& options);

}  // namespace cl::cleaner
