// The automatic-mode controller: Change IP and Restore IP over the service CLService, the
// readiness handshake (Ready, TimeOut, Retry), the Internet settings of the connection in use,
// Tunewright's command words and the external address check; the two mode switches and the
// start-up choice of the Home page. Qt-free: the automatic Home page and `cloakline-cli auto`
// drive the same object through its View.
//
// Change IP and Restore IP run their first steps on the caller's thread and the rest (from
// the service's stop on) on a worker thread of their own; the View is called from both, so a page
// posts the calls to its own thread. The readiness wait sleeps through the Clock, so tests drive it
// without waiting.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"

namespace cl::protection {

// Texts of the automatic Home page.
inline constexpr const char* kMsgChanging =
    "Please wait a few seconds in order to change the IP ADDRESS in use.";
inline constexpr const char* kMsgChangeFailed =
    "Cloakline was unable to change your IP address. Please switch to MANUAL mode to have full "
    "access to a proxy list.";
inline constexpr const char* kModeAutomatic = "Automatic";
inline constexpr const char* kModeManual = "Manual";

// One wait of the readiness handshake, and the pause of the switch to manual mode.
inline constexpr std::chrono::milliseconds kReadyWait{1000};
inline constexpr std::chrono::milliseconds kSwitchPause{300};

class AutomaticMode {
  public:
    enum class Flow { Change, Restore };

    // What the automatic Home page shows. Every member may be empty.
    struct View {
        // The message field: shown with text; the empty text clears and hides it.
        std::function<void(const std::string& text)> message;
        // The busy indicator runs or stops.
        std::function<void(bool on)> busy;
        // "Change IP" and "Restore IP" enabled or not.
        std::function<void(bool changeEnabled, bool restoreEnabled)> buttons;
        // "Real IP address:" and "Visible IP Address:".
        std::function<void(const std::string& address)> realAddress;
        std::function<void(const std::string& address)> visibleAddress;
        // The proxy the service uses (AutomaticProxy) after a change that succeeded; the empty
        // text after a failed change, a restore and the switch to manual mode.
        std::function<void(const std::string& proxy)> proxyInUse;
        // A line on the handshake's progress (the command line prints it; a page may ignore it).
        std::function<void(const std::string& line)> progress;
        // The flow has made its last call to the view; ok is false for a failed change.
        std::function<void(Flow flow, bool ok)> finished;
    };

    struct Options {
        core::Clock* clock = &core::Clock::system();
        // The address check's pause before each attempt (tests shorten it).
        std::chrono::milliseconds addressCheckDelay{1000};
    };

    explicit AutomaticMode(View view = {});
    AutomaticMode(View view, Options options);
    // Stops a flow that still runs; it makes no further call to the view.
    ~AutomaticMode();
    AutomaticMode(const AutomaticMode&) = delete;
    AutomaticMode& operator=(const AutomaticMode&) = delete;

    // The page's creation: the real address, then the visible one (three attempts each).
    // Blocks for two seconds at least; a stop ends it at once, showing nothing more.
    void checkAddresses(const core::StopToken* stop = nullptr);

    // "Change IP" and "Restore IP". False (nothing done) while a flow still runs.
    bool changeIp();
    bool restoreIp();
    bool running() const;
    // Waits for the flow that runs (the command line, tests).
    void wait();
    // Stops the flow that runs and waits for it: it starts no service any more and makes no
    // further call to the view (Exit, Ctrl-C of the command line). What it already did stays.
    void stop();
    // Whether the last change succeeded.
    bool lastChangeOk() const;
    // Why the last change failed when the service could not be started at all (a run file of
    // it in the way), naming the file; empty otherwise.
    std::string lastChangeFault() const;

    // "Switch to Manual Mode" up to creating the manual page: a flow still running is stopped
    // first, then the address refreshes, the pause, the service stopped, the connection direct,
    // Tunewright "3unconfig_invisible", UseProxyAutomatic 0, LastMode "Manual". Blocks; a stop
    // cuts the address checks and the pause (nothing more is shown), the rest of the switch is
    // still done.
    void switchToManual(const core::StopToken* stop = nullptr);
    // The manual page could not be created: LastMode goes back to "Automatic".
    static void manualPageFailed();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "Switch to Automatic Mode" of the manual page: LastMode "Automatic" (written even when it
// already holds it). The caller has ended manual protection before.
void switchToAutomaticMode();

// The start-up shows the automatic Home page: StartAutomaticMode 1, or StartAutomaticMode 0
// with LastMode "Automatic".
bool automaticPageAtStartup();

// Stops CLService when it runs (the shutdown's first step). True when it was stopped.
bool stopAutomaticService();

}  // namespace cl::protection
