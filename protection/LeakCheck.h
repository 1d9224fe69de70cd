// The leak check after every enable and every switch of the proxy in use: what address do
// web sites see through the relay, and does the proxy pass the user's own address on? It
// asks the maker's web server for the address once directly and once through
// 127.0.0.1:LocalPort, then asks the server's judge about the proxy's exit. Runs in the
// background; the report goes to a callback, for the Home page and `cloakline-cli protect`.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"

namespace cl::core {
class StopToken;
}

namespace cl::protection {

enum class LeakVerdict {
    Ok,             // web sites see another address than the user's own
    Leak,           // the address seen through the relay is the user's own
    Transparent,    // the judge found the user's address in what the proxy passed on
    CheckFailed,    // the check through the relay got no address, or the judge could not judge
    DesktopDirect,  // the relay hides the address, but a desktop's proxy settings go direct
};

// The findings as shown to the user ("%s": the address web sites see).
inline constexpr const char* kLeakOk = "OK - web sites see %s";
inline constexpr const char* kLeakLeak = "LEAK - web sites see your real IP %s through the proxy";
inline constexpr const char* kLeakTransparent =
    "TRANSPARENT - the proxy passes your real IP on to web sites";
// Followed by " <proxy>: <what it is>" when the upstream connects but carries nothing.
inline constexpr const char* kLeakCheckFailed =
    "CHECK FAILED - no address could be detected through the proxy";
// "%s": the desktops, "KDE" or "GNOME and KDE".
inline constexpr const char* kLeakDesktopDirect =
    "DESKTOP DIRECT - %s proxy settings could not be pointed at the relay: programs that "
    "follow them show your real IP";
// "%s": the Chromium-family browsers that kept going direct where the desktop's settings do
// not reach them ("Chromium, Brave").
inline constexpr const char* kLeakChromiumDirect =
    "DESKTOP DIRECT - Chromium does not follow this desktop's proxy settings: %s could not be "
    "pointed at the relay (running when protection went on) and shows your real IP; close the "
    "browser and enable again";
// In place of kLeakCheckFailed when the proxy in use cannot reach the server for being
// elsewhere than the server's loopback address ("%s: %s": the proxy and why).
inline constexpr const char* kLeakServerOutOfReach = "SERVER OUT OF REACH - %s: %s";
inline constexpr const char* kLeakJudgeFailed =
    "CHECK FAILED - the judge could not tell whether the proxy passes your real IP on";

// Beside the finding, a WebRTC exposure the check knows of ("%s": the browsers): one that
// could not be set because it was running when protection went on.
inline constexpr const char* kLeakWebRtc =
    "WEBRTC EXPOSED - not set in %s (running when protection went on): web sites can see your "
    "real IP through WebRTC; close the browser and enable again";

// A user.js that undoes the WebRTC setting at every start of the browser ("%s": the file).
inline constexpr const char* kLeakWebRtcUserJs =
    "WEBRTC EXPOSED - %s turns media.peerconnection.ice.proxy_only_if_behind_proxy off at "
    "every start: web sites can see your real IP through WebRTC; remove that line and enable "
    "again";

// How long the check waits, at most, for Tunewright's word that sets the browsers (started
// with the enable) to end before it reads what that word left exposed.
inline constexpr std::chrono::milliseconds kBrowsersWordWait{10000};

struct LeakReport {
    LeakVerdict verdict = LeakVerdict::CheckFailed;
    std::string realAddress;                  // seen directly; "" when that check got no address
    std::string visibleAddress;               // seen through the relay; "" when that check failed
    std::string text;                         // the finding, one of the texts above
    std::string webRtc;                       // the WebRTC mentions, "" when none is known
    std::vector<std::string> desktopsDirect;  // desktops not pointed at the relay ("KDE")
    std::vector<std::string> browsersDirect;  // Chromium-family browsers left direct
    // The verdict line: the finding, then the WebRTC mention apart from it.
    std::string line() const { return webRtc.empty() ? text : text + " | " + webRtc; }
    bool bad() const { return verdict != LeakVerdict::Ok || !webRtc.empty(); }
};

// The desktops named for kLeakDesktopDirect: "KDE's", "GNOME's and KDE's".
std::string desktopsText(const std::vector<std::string>& desktops);

// One check, blocking (a few requests, then the wait for the browsers' word; a stop cuts it
// short and reports CheckFailed).
LeakReport checkForLeaks(const core::StopToken* stop = nullptr,
                         core::Clock& clock = core::Clock::system());

// The background runner: start() after an enable or a switch stops a check still running
// (its report is dropped) and begins a new one; the callback runs on the check's own thread.
class LeakCheck {
  public:
    using Callback = std::function<void(const LeakReport&)>;
    explicit LeakCheck(Callback callback);
    ~LeakCheck();
    LeakCheck(const LeakCheck&) = delete;
    LeakCheck& operator=(const LeakCheck&) = delete;

    void start();
    // Stops a running check and waits for it; its report is dropped.
    void stop();
    bool running() const;

  private:
    class Task;
    std::unique_ptr<Task> task_;
};

}  // namespace cl::protection
