/*
 * Turns a ServiceProgress into the text of its run file and back, and reads or writes that file
 * through RunFile. Formatting writes each field on its own line in a fixed order. Parsing takes
 * lines in any order, skips lines without '=' and unknown keys, and insists on a known phase.
 * Reading and writing only pair these text functions with the file, so a missing file and text
 * that does not parse both come back as nullopt.
 */
#include "core/ServiceProgress.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/base/RunFile.h"

namespace cl::core {
namespace {

using Phase = ServiceProgress::Phase;

// Format and parse both scan this one table, so a Phase value left out of it is written as
// "phase=", which parse then refuses.
constexpr std::array<std::pair<Phase, std::string_view>, 5> kPhases{{
    {Phase::Starting, "starting"},
    {Phase::Testing, "testing"},
    {Phase::Serving, "serving"},
    {Phase::Failed, "failed"},
    {Phase::Stopped, "stopped"},
}};

// Values are single lines; a line break in a reason would start a new key.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Accepts only plain decimal digits, at most 9 of them, so the value stays at or below 999999999
// and cannot overflow. For example "042" gives 42, while "", "-1" and "4x" give nullopt.
std::optional<unsigned> number(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

}  // namespace

std::string serviceProgressPath() {
    return platform::RunFile::path(kServiceProgressFile);
}

std::string formatServiceProgress(const ServiceProgress& p) {
    std::string phase;
    for (const auto& [value, name] : kPhases)
        if (value == p.phase) phase = name;
    std::string text = "phase=" + phase + "\n";
    text += "total=" + std::to_string(p.total) + "\n";
    text += "tested=" + std::to_string(p.tested) + "\n";
    text += "passed=" + std::to_string(p.passed) + "\n";
    // The text fields pass through oneLine, so a reason "a\nb" is written as "a b". The numbers
    // cannot hold a line break and need no such step.
    text += "trying=" + oneLine(p.trying) + "\n";
    text += "inuse=" + oneLine(p.inUse) + "\n";
    text += "exit=" + oneLine(p.exit) + "\n";
    text += "reason=" + oneLine(p.reason) + "\n";
    return text;
}

// A value is everything after the first '=', so it may itself contain '='. When a key appears
// twice, the later line wins. A phase name that is not in kPhases is skipped, not rejected.
std::optional<ServiceProgress> parseServiceProgress(const std::string& text) {
    ServiceProgress p;
    bool havePhase = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a trailing '\n' is still read, and rest then becomes empty so the
        // loop ends.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "phase") {
            for (const auto& [phase, name] : kPhases)
                if (name == value) {
                    p.phase = phase;
                    havePhase = true;
                }
        } else if (key == "total" || key == "tested" || key == "passed") {
            const auto n = number(value);
            // A count that is not a valid number rejects the whole text instead of leaving that
            // field at 0.
            if (!n) return std::nullopt;
            (key == "total" ? p.total : key == "tested" ? p.tested : p.passed) = *n;
        } else if (key == "trying") {
            p.trying = value;
        } else if (key == "inuse") {
            p.inUse = value;
        } else if (key == "exit") {
            p.exit = value;
        } else if (key == "reason") {
            p.reason = value;
        }
    }
    // A text without a recognised phase counts as no state at all, even when its other fields were
    // read.
    if (!havePhase) return std::nullopt;
    return p;
}

bool writeServiceProgress(const ServiceProgress& progress) {
    return platform::RunFile::write(kServiceProgressFile, formatServiceProgress(progress));
}

std::optional<ServiceProgress> readServiceProgress() {
    const auto text = platform::RunFile::read(kServiceProgressFile);
    if (!text) return std::nullopt;
    return parseServiceProgress(*text);
}

}  // namespace cl::core
