/*
 * Keeps the Online Privacy page's control values in step with the settings. load reads every
 * switch and the Sleep text into f_, and each handler writes one setting, updates f_ and rebuilds
 * the status. BuildCleanerStatus ends with load, so after any check box handler f_ again mirrors
 * the settings. Clean now is runTasks, which gathers every trace through the onTrace callback,
 * followed by cleanFinished, which turns the browser profiles' traces into status lines and the
 * message to show.
 */
#include "cleaner/PrivacyPageModel.h"

#include <cctype>
#include <limits>

#include "cleaner/CleanReport.h"
#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Text.h"

namespace cl::cleaner {

namespace {

namespace settings = core::settings;

constexpr const char* kCleaningSentence =
    "Your internet browser is being cleaned every <<%s>> minutes of the following: ";
constexpr const char* kTaskStatusName[kTaskCount] = {
    " <<Internet History>>",           " <<Typed URL>>",
    " <<Temporary Internet Files>>",   " <<Internet Cookies>>",
    " <<Autocomplete Forms History>>", " <<Autocomplete Password History>>",
};
constexpr const char* kBlockedAfterCleaning = "\n\nThe following invasive code is being blocked: ";
constexpr const char* kBlockedAlone = "The following invasive code is being blocked: ";
constexpr const char* kActiveXStatus = " <<ActiveX>> ";
constexpr const char* kJavaScriptStatus = " <<JavaScript>> ";

// Only a stored 1 counts as on; every other value is off.
bool isSet(const char* path) {
    return core::RegDwordValue(path, 0).Get() == 1;
}

// Task and blocking switches are written only when they change.
void writeSwitch(const char* path, bool checked) {
    core::RegDwordValue(path, 0).Set(checked ? 1 : 0);
}

}  // namespace

// Example: "  +42min" skips the two blanks and the plus, reads 42 and stops at 'm'; "-3" stops at
// once and gives 0. The check after each digit returns the maximum as soon as the value passes it,
// so the 64-bit n cannot overflow.
std::uint32_t sleepTextToNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '+') ++i;
    std::uint64_t n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        n = n * 10 + static_cast<unsigned>(text[i] - '0');
        if (n > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(n);
}

PrivacyPageModel::PrivacyPageModel() {
    load();
}

void PrivacyPageModel::load() {
    for (int i = 0; i < kTaskCount; ++i)
        f_.tasks[i] = isSet(kTaskSwitch[i]);
    f_.blockActiveX = isSet(settings::kEnableActiveX);
    f_.blockJS = isSet(settings::kEnableJS);
    f_.interval = sleepTextToNumber(core::RegStringValue(settings::kSleep).Get());
    f_.autoClean = isSet(settings::kAutoClean);
}

void PrivacyPageModel::onTaskToggled(int task, bool checked) {
    if (task < 0 || task >= kTaskCount) return;
    f_.tasks[task] = checked;
    writeSwitch(kTaskSwitch[task], checked);
    BuildCleanerStatus();
}

void PrivacyPageModel::onBlockJSToggled(bool checked) {
    f_.blockJS = checked;
    writeSwitch(settings::kEnableJS, checked);
    BuildCleanerStatus();
}

void PrivacyPageModel::onBlockActiveXToggled(bool checked) {
    f_.blockActiveX = checked;
    writeSwitch(settings::kEnableActiveX, checked);
    BuildCleanerStatus();
}

void PrivacyPageModel::onAutoCleanToggled(bool checked) {
    f_.autoClean = checked;
    core::RegDwordValue(settings::kAutoClean).Store(checked ? 1 : 0);  // even unchanged
    BuildCleanerStatus();
}

bool PrivacyPageModel::onIntervalChanged(const std::string& text) {
    const std::uint32_t n = sleepTextToNumber(text);
    // The accepted range is 1 to 31999, so 0, 32000 and a saturated value all fall to the reset
    // branch.
    if (n >= kIntervalMin && n < kIntervalLimit) {
        f_.interval = n;
        core::RegStringValue(settings::kSleep).Set(std::to_string(n));
        return true;
    }
    // A refusal changes only f_: the box shows 5 and the status shows the refusal text, while
    // Sleep keeps its old value.
    f_.interval = kIntervalResetValue;
    f_.status = kBadIntervalMessage;
    return false;
}

void PrivacyPageModel::BuildCleanerStatus() {
    // The minutes come from the stored Sleep text, not from f_.interval, so after a refused edit
    // the status still names the last accepted interval.
    const std::string sleep = core::RegStringValue(settings::kSleep).Get();
    std::string first;
    if (f_.autoClean) {
        first = platform::format(kCleaningSentence, sleep.c_str());
        bool any = false;
        for (int i = 0; i < kTaskCount; ++i) {
            if (!f_.tasks[i]) continue;
            first += kTaskStatusName[i];
            any = true;
        }
        // With auto-cleaning on but no task ticked, the sentence is dropped, so the blocking part
        // starts without its leading blank lines. Example: ActiveX blocked alone gives "The
        // following invasive code is being blocked:  <<ActiveX>> ".
        if (!any) first.clear();
    }
    std::string second = first.empty() ? kBlockedAlone : kBlockedAfterCleaning;
    if (f_.blockActiveX) second += kActiveXStatus;
    if (f_.blockJS) second += kJavaScriptStatus;
    f_.status = first;
    if (f_.blockActiveX || f_.blockJS) f_.status += second;
    // Reloads the controls from the settings; load leaves the status just built in place.
    load();
}

std::vector<Trace> PrivacyPageModel::runTasks(bool dryRun, const core::StopToken* stop) {
    std::vector<Trace> traces;
    CleanOptions o;
    o.dryRun = dryRun;
    o.stop = stop;
    // The lambda holds traces by reference, which stays valid because RunCleaningTasks runs on
    // this thread and finishes before the return.
    o.onTrace = [&traces](const Trace& t) { traces.push_back(t); };
    RunCleaningTasks(o);
    return traces;
}

std::string PrivacyPageModel::cleanFinished(const std::vector<Trace>& traces) {
    const auto lines = browserReportLines(traces);
    // A clean that met no browser profile leaves the previous status text as it was.
    if (!lines.empty()) {
        f_.status = kLastCleanStatus;
        for (const auto& l : lines)
            f_.status += l + "\n";
    }
    if (!anyBrowserSkipped(traces)) return kCleanDoneMessage;
    std::string message = kCleanLeftMessage;
    // Only the report lines naming a skip are repeated in the message; the status gets all of
    // them.
    for (const auto& l : lines)
        if (l.find("skipped: ") != std::string::npos) message += l + "\n";
    return message;
}

std::string PrivacyPageModel::cleanNow() {
    return cleanFinished(runTasks(false));
}

}  // namespace cl::cleaner
