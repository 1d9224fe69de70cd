// The browsers besides Internet Explorer, their selection and the per-browser policy for a
// browser that is running when protection changes: close it and go on (1), ask (0), or leave
// it alone (any other value). Also the logic behind Tunewright's two dialogs, free of widgets.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace cl::browsercfg {

enum class Browser { Mozilla, Netscape, Opera };
enum class Direction { Configure, Unconfigure };

inline constexpr unsigned kPolicyAsk = 0;
inline constexpr unsigned kPolicyAutomatic = 1;
inline constexpr unsigned kPolicyNoAction = 2;

struct BrowserInfo {
    Browser browser;
    const char* tag;                         // "mozilla", "netscape", "opera"
    const char* selectionSetting;            // Mozilla / Netscape / Opera
    const char* policySetting;               // RememberMozilla / ...
    std::vector<std::string> processNames;   // the policy flows' order
    std::vector<std::string> closeNowNames;  // the Close Now button's order
    const char* configureMessage;
    const char* unconfigureMessage;
};

const BrowserInfo& browserInfo(Browser b);
inline constexpr std::array<Browser, 3> kBrowsers = {Browser::Mozilla, Browser::Netscape,
                                                     Browser::Opera};

// The browser's own edit (prefs.js or ini files) in the given direction.
void runBrowserOperation(Browser b, Direction d);
// Ends the first running process of each of the names, in order.
void terminateAll(const std::vector<std::string>& names);
bool anyRunning(const std::vector<std::string>& names);

// The warning shown for a running browser under policy 0; true for Close Browser (OK).
class WarningPrompt {
  public:
    virtual ~WarningPrompt() = default;
    virtual bool ask(Browser browser, const std::string& message) = 0;
    // Asked after each answer: a later word took effect while the warning was open, so this
    // one stops where it stands.
    virtual bool overtaken() const { return false; }
};

// Internet Explorer first (and the Chromium family's WebRTC with it), then each selected
// browser by its policy (Tunewright's "2config_invisible" and "3unconfig_invisible"). A
// configure names the browsers whose WebRTC stays exposed because they ran (WebRtcExposure).
// Overtaken after a warning (WarningPrompt::overtaken), it changes nothing more.
void ApplyBrowserPolicy(Direction direction, WarningPrompt& prompt);
// "4bruteforce_unconfig": Internet Explorer off; every selected browser closed and taken off
// without asking, whatever its policy.
void BruteforceUnconfigure();

// What the warning dialog's buttons do. Close Browser: with the check box set the policy
// becomes 1; the browser's processes are ended. Cancel: with the check box set the policy
// becomes 2; the browser keeps running.
class WarningModel {
  public:
    WarningModel(Browser browser, std::string message);
    Browser browser() const { return browser_; }
    const std::string& message() const { return message_; }
    void closeBrowser(bool remember);
    void cancel(bool remember);

  private:
    Browser browser_;
    std::string message_;
};

// The browser settings dialog: one policy per browser, read when it opens, written on OK.
class SettingsModel {
  public:
    SettingsModel();  // reads the three policies: 0 ask, 1 automatic, anything else no action
    unsigned policy(Browser b) const { return policies_[static_cast<int>(b)]; }
    void setPolicy(Browser b, unsigned p) { policies_[static_cast<int>(b)] = p; }
    void save() const;
    // Ends the browser's processes, then configures it when UseProxy is 1, else unconfigures.
    static void closeNow(Browser b);

  private:
    std::array<unsigned, 3> policies_{};
};

}  // namespace cl::browsercfg
