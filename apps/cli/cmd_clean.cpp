// clean: run the cleaning tasks whose switches are on (IClean1..IClean6), as Clean now does,
// on the emulated store and on the desktop's browsers (one report line per browser profile);
// --dry-run lists what would be removed and removes nothing. A clean that left traces (a
// browser running, a database it could not edit) ends with 1. "clean list", "clean add-history"
// and "clean add-cache" show and make the browser traces kept on the drive (URL history and
// URL cache), for scripts and for trying the cleaner out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/cli/CliCommand.h"
#include "cleaner/CleanReport.h"
#include "cleaner/CleaningTasks.h"
#include "core/RegDwordValue.h"
#include "platform/urlcache/UrlCache.h"
#include "platform/urlcache/UrlHistory.h"

namespace {

int clean(const cl::cli::Args& args) {
    bool dryRun = false;
    for (const auto& a : args) {
        if (a == "--dry-run" || a == "-n") {
            dryRun = true;
        } else {
            std::fprintf(stderr, "cloakline-cli clean: unknown option '%s'\nusage: %s\n", a.c_str(),
                         "cloakline-cli clean [--dry-run]");
            return 2;
        }
    }
    bool anyOn = false;
    for (const char* sw : cl::cleaner::kTaskSwitch)
        anyOn = anyOn || cl::core::RegDwordValue(sw, 0).Get() == 1;
    if (!anyOn) {
        std::printf(
            "No cleaning task is switched on (set IClean1..IClean6 under "
            "HKLM\\Software\\Cloakline\\Setari to 1).\n");
        return 0;
    }

    using cl::cleaner::Trace;
    std::vector<Trace> traces;
    cl::cleaner::CleanOptions o;
    o.dryRun = dryRun;
    o.onTrace = [&](const Trace& t) {
        traces.push_back(t);
        if (t.kind == Trace::Kind::BrowserData || t.kind == Trace::Kind::BrowserSkip) return;
        std::printf("%s %s: %s\n", dryRun ? "would remove" : "removed",
                    cl::cleaner::traceKindName(t.kind), t.name.c_str());
    };
    cl::cleaner::RunCleaningTasks(o);
    // The browsers' report, the same lines for a dry run and a clean.
    const auto lines = cl::cleaner::browserReportLines(traces);
    if (!lines.empty())
        std::printf("%s\n", dryRun ? "Browsers, would remove:" : "Browsers, removed:");
    for (const auto& l : lines)
        std::printf("  %s\n", l.c_str());
    // One total over the store and the browsers alike.
    const auto count = static_cast<unsigned long long>(cl::cleaner::tracesCounted(traces));
    if (dryRun) {
        std::printf("%llu trace(s) would be removed; nothing was removed.\n", count);
        return 0;
    }
    std::printf("%llu trace(s) removed.\n", count);
    if (!cl::cleaner::anyTracesLeft(traces)) return 0;
    std::fprintf(stderr, "cloakline-cli clean: traces were left (see \"skipped\" above)\n");
    return 1;
}

int list(const cl::cli::Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: cloakline-cli clean list\n");
        return 2;
    }
    for (const auto& h : cl::platform::UrlHistory::entries())
        std::printf("history %s  visits=%u  title=%s\n", h.url.c_str(), h.visits, h.title.c_str());
    for (const auto& e : cl::platform::UrlCache::entries())
        std::printf("cache %s  type=0x%08x%s  size=%llu%s%s\n", e.sourceUrl.c_str(), e.type,
                    (e.type & cl::platform::kCookieCacheEntry) ? " (cookie)" : "",
                    static_cast<unsigned long long>(e.size),
                    e.localFile.empty() ? "" : "  file=", e.localFile.c_str());
    return 0;
}

int addHistory(const cl::cli::Args& args) {
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: cloakline-cli clean add-history URL [TITLE]\n");
        return 2;
    }
    if (!cl::platform::UrlHistory::addVisit(args[0], args.size() > 1 ? args[1] : "")) {
        std::fprintf(stderr, "cloakline-cli clean add-history: cannot write the URL history\n");
        return 1;
    }
    return 0;
}

int addCache(const cl::cli::Args& args) {
    constexpr const char* kUsage =
        "usage: cloakline-cli clean add-cache URL [--cookie] [--size BYTES] [--file PATH]\n"
        "  PATH is relative to the prefix's drive_c folder\n";
    cl::platform::UrlCacheEntry e;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--cookie") {
            e.type = cl::platform::kCookieCacheEntry;
        } else if (a == "--size" && hasValue) {
            char* end = nullptr;
            e.size = std::strtoull(args[++i].c_str(), &end, 10);
            if (*end != '\0') return std::fprintf(stderr, "%s", kUsage), 2;
        } else if (a == "--file" && hasValue) {
            e.localFile = args[++i];
        } else if (e.sourceUrl.empty() && !a.starts_with("--")) {
            e.sourceUrl = a;
        } else {
            return std::fprintf(stderr, "%s", kUsage), 2;
        }
    }
    if (e.sourceUrl.empty()) return std::fprintf(stderr, "%s", kUsage), 2;
    if (!cl::platform::UrlCache::addEntry(e)) {
        std::fprintf(stderr,
                     "cloakline-cli clean add-cache: cannot add the entry (the file must be a "
                     "path inside drive_c)\n");
        return 1;
    }
    return 0;
}

const cl::cli::CliCommand kClean("clean", "clean [--dry-run]", clean);
const cl::cli::CliCommand kList("clean list", "clean list", list);
const cl::cli::CliCommand kAddHistory("clean add-history", "clean add-history URL [TITLE]",
                                      addHistory);
const cl::cli::CliCommand kAddCache("clean add-cache",
                                    "clean add-cache URL [--cookie] [--size BYTES] [--file PATH]",
                                    addCache);

}  // namespace
