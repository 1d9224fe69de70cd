// The Online Privacy page without its widgets: the values of its controls, the handlers that
// write the settings when the user changes a control, the status text, and Clean now. The
// Qt page shows the fields after every handler and forwards the user's changes; a value the
// model sets (load, the interval reset) must not come back to it as a user change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cleaner/CleaningTasks.h"

namespace cl::cleaner {

// Texts of the page.
inline constexpr const char* kPrivacyIntro =
    "Use the Online Privacy Page to permanently erase all your online tracks (browser history, "
    "cookies, temporary internet files) and protect from possible harmful and invasive code such "
    "as ActiveX and JavaScript. ";
inline constexpr const char* kPrivacyOptionsHeading = "Privacy Options";
inline constexpr const char* kTaskBoxText[kTaskCount] = {
    "Clean Internet History",           "Clean Typed URL",
    "Clean Temporary Internet Files",   "Clean Internet Cookies",
    "Clean Autocomplete Forms History", "Clean Autocomplete Password History",
};
inline constexpr const char* kBlockHeading = "Block Invasive Code";
inline constexpr const char* kBlockJSText = "Block Java Script";
inline constexpr const char* kBlockActiveXText = "Block ActiveX Objects";
inline constexpr const char* kAutoCleanIntro = "Cleaning jobs can be performed automatically";
inline constexpr const char* kAutoCleanBoxText = "Perform Autoclean Job Every";
inline constexpr const char* kMinutesText = "Minutes";
inline constexpr const char* kStatusHeading = "Status";
inline constexpr const char* kCleanNowText = "Clean now";
// The Clean now button while the dry run or the clean runs.
inline constexpr const char* kStopCleaningText = "Stop";

// Tooltips: title, then body ("<br>" breaks lines in the tooltip renderer).
struct Tooltip {
    const char* title;
    const char* body;
};
inline constexpr Tooltip kAutoCleanTip = {
    "Perform Autoclean Job",
    "Check this option if you want to regularly delete the selected items and specify a value "
    "for the minutes (default value 2).<br><br>This action is performed automatically."};
inline constexpr Tooltip kBlockJSTip = {
    "Block Java Script",
    "By default Java Script is blocked. Please note that only the invasive part of Java Script "
    "is blocked. The web sites developed using Java Script (DHTML) will work."};
inline constexpr Tooltip kBlockActiveXTip = {
    "Block ActivX Objects",
    "We recommend blocking ActiveX in order to avoid the installation of unwanted objects that "
    "can affect your pc."};
inline constexpr Tooltip kCleanNowTip = {
    "Clean now", "Press this button to start cleaning the selected options."};

// Messages.
inline constexpr const char* kCleanDoneMessage =
    "\n\n\n\tCleaning task was performed successfully!";
// Instead of the success message when a browser profile, or part of one, was left.
inline constexpr const char* kCleanLeftMessage =
    "\n\nCleaning finished, but some browser traces were left:\n";
// Instead of the success message when the user stopped the clean.
inline constexpr const char* kCleanStoppedMessage =
    "\n\nCleaning was stopped: some traces may be left.";
// Opens the status text after a clean that met browser profiles.
inline constexpr const char* kLastCleanStatus = "Last cleaning:\n";
inline constexpr const char* kBadIntervalMessage =
    "Please specify a valid number for the autoclean task!!!";

// The interval the edit box takes when the user's number is refused.
inline constexpr std::uint32_t kIntervalResetValue = 5;
// Accepted intervals, in minutes: from 1 to below 32000.
inline constexpr std::uint32_t kIntervalMin = 1;
inline constexpr std::uint32_t kIntervalLimit = 32000;

// The number a Sleep text holds: leading blanks, then decimal digits; anything else, a
// negative number or an empty text gives 0. Huge numbers saturate.
std::uint32_t sleepTextToNumber(const std::string& text);

class PrivacyPageModel {
  public:
    // The control values.
    struct Fields {
        std::array<bool, kTaskCount> tasks{};
        bool blockJS = false;
        bool blockActiveX = false;
        bool autoClean = false;
        std::uint32_t interval = 0;  // the edit box's number
        std::string status;
    };

    // Takes the values from the settings (the page's creation).
    PrivacyPageModel();

    const Fields& fields() const { return f_; }

    // Re-reads every control value from the settings; the status text is kept.
    void load();

    // Check box handlers: write the box's setting (1 checked, 0 not), then rebuild the status.
    void onTaskToggled(int task, bool checked);
    void onBlockJSToggled(bool checked);
    void onBlockActiveXToggled(bool checked);
    void onAutoCleanToggled(bool checked);

    // Interval handler, on every change of the edit box (digits only). A number from 1 to
    // 31999 is written to Sleep; anything else resets the box to 5 and shows the refusal
    // message, leaving Sleep as it was. True when the number was accepted.
    bool onIntervalChanged(const std::string& text);

    // Rebuilds the status text from the controls and Sleep, then reloads the controls.
    void BuildCleanerStatus();

    // Runs the tasks (dry: counts what they would remove) on the calling thread and returns
    // every trace met; a stop ends the run between steps.
    static std::vector<Trace> runTasks(bool dryRun, const core::StopToken* stop = nullptr);
    // After a clean: the status tells what each browser profile lost and what was left and
    // why. Returns the message to show: the success message, or, when something was left,
    // kCleanLeftMessage and the profiles' lines.
    std::string cleanFinished(const std::vector<Trace>& traces);
    // Clean now on the calling thread: runTasks, then cleanFinished.
    std::string cleanNow();

  private:
    Fields f_;
};

}  // namespace cl::cleaner
