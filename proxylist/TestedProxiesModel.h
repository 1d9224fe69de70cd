// The lower half of the manual Home page without its widgets: the tested list with its
// selection, "Add New Proxy", the double click, the context menu, the automatic change of
// proxies (check box, minutes field, rotation timer) and the rotation step.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proxylist/AvailabilityProbe.h"
#include "proxylist/HomeServices.h"
#include "proxylist/MatchingProxyList.h"
#include "proxylist/MessageSink.h"
#include "proxylist/TestedList.h"

namespace cl::proxylist {

inline constexpr const char* kAddProxyHelp =
    "If you want to use a different proxy server, which is not in our proxy list, please use "
    "the following syntax: ProxyIPAddress:ProxyPortNumber like:";
inline constexpr const char* kAddProxyExample = "12.12.12.12:80";
inline constexpr const char* kInvalidProxyMessage = "\n\nPlease enter a valid proxy address";
inline constexpr const char* kMinutesZeroMessage =
    "\n\nPlease fill the automaticlly change the allready tested proxies value";
inline constexpr const char* kMinutesRangeMessage =
    "\n\nPlease fill the automaticlly change the allready tested proxies value [1..90] minutes";
inline constexpr const char* kAutoChangeLabel = "Automatically change proxies every";
inline constexpr const char* kCurrentProxyLabel = "Current Proxy in Use";
inline constexpr const char* kMenuTexts[4] = {"Remove Proxy", "Remove All Proxies", "Test Proxy",
                                              "Test All Proxies"};
inline constexpr int kMaxMinutes = 90;
inline constexpr int kDefaultMinutes = 10;

class TestedProxiesModel {
  public:
    TestedProxiesModel(MessageSink& messages, ProxyTester& tester, ProtectionControl& control,
                       RotationTimer& timer, TestedList& list, MatchingProxyList& matching);

    TestedList& list() { return list_; }
    // The selected row (single selection).
    std::optional<std::size_t> selected;
    // "Automatically change proxies every" check box, the minutes field and its value.
    bool autoChange = false;
    std::string minutesText = "10";
    int minutes = kDefaultMinutes;
    // The host part of the proxy in use, as "Current Proxy in Use" shows it.
    std::string currentProxyHost;

    // The rows as the list shows them, the proxy in use marked: while protection is on, each
    // row whose address is ProxyName's (as "host:port"); none while it is off.
    struct ShownRow {
        TestedRow row;
        bool inUse = false;
    };
    std::vector<ShownRow> shownRows(bool protectionOn) const;
    // The "Current Proxy in Use" field for the relay's upstream host ("" when off): ProxyName
    // as "host:port" when it names that host, the host alone otherwise.
    static std::string proxyInUseText(const std::string& host);
    // The same for the proxy ProxyName names while protection is on.
    static std::string currentProxyText(bool protectionOn);

    // Home page start-up: the list from MyProxies.txt, the automatic change from AutoTimer
    // and AutoEnabled (and the timer started when it is on).
    void startup();

    // "Add New Proxy": the dialog's OK with its text. False (and a message) when the text is
    // no address, so the dialog stays open; otherwise tests it and records a pass.
    bool addProxy(const std::string& text);
    // Double click: the selected row's address goes into the Matching Proxy List's edit
    // text, and into use when protection is on.
    void switchToSelected();

    enum class MenuCommand { None, RemoveProxy, RemoveAllProxies, TestProxy, TestAllProxies };
    // A right click on the list and the command chosen from the menu (None when the menu
    // was dismissed, or no row was selected). The list is saved afterwards in every case.
    void contextMenu(MenuCommand command);

    // The check box clicked: flips it and runs its handler.
    void clickAutoChange();
    void autoChangeToggled();
    // The minutes field changed (runs the minutes check while the box is on).
    void minutesTextChanged(std::string text);
    // The minutes field lost focus: parsed, rewritten and stored.
    void minutesEditingFinished();
    // Empty text or a character other than a digit gives 10, as does a value outside 1..90.
    static int parseMinutes(std::string_view text);

    struct Rotation {
        enum Kind { NotInList, ProtectionOff, Switched, Removed } kind;
        std::string candidate;  // the address probed (Switched, Removed)
    };
    // Timer tick: probe the row after the proxy in use; switch to it when it answers, else
    // remove it from the list and MyProxies.txt.
    Rotation rotationStep();
    // How long the rotation waits for the probe (tests shorten it).
    void setProbeBound(std::chrono::milliseconds bound) { probeBound_ = bound; }

  private:
    void minutesCheck();
    void restartTimer();
    void useProxy(const std::string& address);

    MessageSink& messages_;
    ProxyTester& tester_;
    ProtectionControl& control_;
    RotationTimer& timer_;
    TestedList& list_;
    MatchingProxyList& matching_;
    std::chrono::milliseconds probeBound_ = kProbeBound;
};

}  // namespace cl::proxylist
