// The per-browser report of a clean or a dry run, as the CLI, the page's status and the
// clean preview show it: one line per profile, its tasks' counts in task order, then what
// was skipped and why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cleaner/CleaningTasks.h"

namespace cl::cleaner {

// "Chromium "Default"": how a profile is named in the report.
std::string profileTitle(const std::string& browser, const std::string& profile);
// "0 bytes", "512 bytes", "12.3 KB", "4.0 MB", "1.2 GB".
std::string sizeText(std::uint64_t bytes);
// What one BrowserData trace says: "cookies: 3", "cache: 12.3 KB".
std::string dataText(const Trace& t);

// One line per profile met, in the order met:
//   Chromium "Default": history entries: 3, cookies: 1, cache: 12.3 KB
//   Firefox "default": skipped: close Firefox to clean it
//   Chromium "Work": cookies: 0; skipped: Cookies is locked by another program
// Each reason once on its line, however many tasks met it.
std::vector<std::string> browserReportLines(const std::vector<Trace>& traces);
// True when a browser profile, or part of one, was left.
bool anyBrowserSkipped(const std::vector<Trace>& traces);
// True when a skip left traces behind (a store that is missing leaves none).
bool anyTracesLeft(const std::vector<Trace>& traces);
// The traces a run removed (or, dry, would remove), the store's and the browsers' together:
// each entry of the store, each row of a browser's database, each file of a cache.
std::uint64_t tracesCounted(const std::vector<Trace>& traces);

}  // namespace cl::cleaner
