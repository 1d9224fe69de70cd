/*
 * Turns the run's traces into report text. Browser traces are grouped into one line per profile
 * title, in the order first met, with cache counts shown as sizes and each skip reason kept once.
 * The remaining functions answer yes/no over skips and add up the removed traces.
 */
#include "cleaner/CleanReport.h"

#include <algorithm>
#include <utility>

#include "platform/base/Text.h"

namespace cl::cleaner {

namespace {
// dataText and tracesCounted both switch on this task: it is shown as a size and counted by its
// files.
constexpr int kCacheTask = 2;  // its count is in bytes
}  // namespace

std::string profileTitle(const std::string& browser, const std::string& profile) {
    return browser + " \"" + profile + "\"";
}

std::string sizeText(std::uint64_t bytes) {
    constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double v = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stops at TB. For 1,572,864 bytes: 1536 KB, then 1.5, giving "1.5 MB".
    while (v >= 1024 && unit + 1 < 4) {
        v /= 1024;
        ++unit;
    }
    return platform::format("%.1f %s", v, kUnits[unit]);
}

std::string dataText(const Trace& t) {
    if (t.task == kCacheTask) return t.name + ": " + sizeText(t.count);
    return t.name + ": " + std::to_string(t.count);
}

std::vector<std::string> browserReportLines(const std::vector<Trace>& traces) {
    struct Line {
        std::string title;
        std::vector<std::pair<int, std::string>> data;  // by task
        std::vector<std::string> skips;
    };
    std::vector<Line> lines;
    // Linear search on the title, so two profiles with the same browser and name share one line.
    const auto lineOf = [&lines](const Trace& t) -> Line& {
        const std::string title = profileTitle(t.browser, t.profile);
        for (auto& l : lines)
            if (l.title == title) return l;
        lines.push_back({title, {}, {}});
        return lines.back();
    };
    for (const Trace& t : traces) {
        if (t.kind == Trace::Kind::BrowserData) {
            lineOf(t).data.emplace_back(t.task, dataText(t));
        } else if (t.kind == Trace::Kind::BrowserSkip) {
            Line& l = lineOf(t);
            if (std::find(l.skips.begin(), l.skips.end(), t.name) == l.skips.end())
                l.skips.push_back(t.name);
        }
    }
    std::vector<std::string> out;
    for (auto& l : lines) {
        // Stable, so entries of one task keep the order they were met in.
        std::stable_sort(l.data.begin(), l.data.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string text = l.title + ": ";
        for (std::size_t i = 0; i < l.data.size(); ++i)
            text += (i ? ", " : "") + l.data[i].second;
        for (std::size_t i = 0; i < l.skips.size(); ++i)
            text += (i ? ", " : l.data.empty() ? "skipped: " : "; skipped: ") + l.skips[i];
        out.push_back(std::move(text));
    }
    return out;
}

bool anyBrowserSkipped(const std::vector<Trace>& traces) {
    for (const Trace& t : traces)
        if (t.kind == Trace::Kind::BrowserSkip) return true;
    return false;
}

bool anyTracesLeft(const std::vector<Trace>& traces) {
    for (const Trace& t : traces)
        if (t.kind == Trace::Kind::BrowserSkip && t.left) return true;
    return false;
}

std::uint64_t tracesCounted(const std::vector<Trace>& traces) {
    std::uint64_t n = 0;
    for (const Trace& t : traces) {
        // Skips add nothing; any other non-browser trace adds one, and browser data adds its
        // count.
        if (t.kind == Trace::Kind::BrowserSkip) continue;
        if (t.kind != Trace::Kind::BrowserData)
            ++n;
        else
            n += t.task == kCacheTask ? t.files : t.count;
    }
    return n;
}

}  // namespace cl::cleaner
