// The Browsers page without its widgets: which browsers besides Internet Explorer are pointed
// at the relay (Mozilla, Netscape, Opera: one setting each, 1 for on, an absent value off) and
// the command word the Settings button starts Tunewright with.
#pragma once

namespace cl::browsercfg {

class BrowsersPageModel {
  public:
    static constexpr int kBrowsers = 3;  // Mozilla, Netscape, Opera, in that order
    // What the settings hold now; Tunewright's dialogs and the CLI write them too, so the page
    // asks again whenever it is shown.
    static bool selected(int browser);
    // A box clicked: its setting is written at once, the others are left as they are.
    static void select(int browser, bool on);
    // The Settings button's word: Tunewright's browser settings dialog.
    static const char* settingsWord();
};

}  // namespace cl::browsercfg
