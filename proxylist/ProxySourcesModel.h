// The upper half of the manual Home page without its widgets: the two source check boxes,
// the three filter check boxes, the country checklist and the Matching Proxy List, with the
// operations the page's events run on them. Both drop-downs are rebuilt from the list files
// on every operation; only the source flags are persisted (by the toggle handlers).
#pragma once

#include <string>

#include "proxylist/CountryChecklist.h"
#include "proxylist/HomeServices.h"
#include "proxylist/MatchingProxyList.h"
#include "proxylist/MessageSink.h"
#include "proxylist/TestedList.h"

namespace cl::proxylist {

inline constexpr const char* kDriverListEmptyMessage =
    "\n\nThe proxy driver list is empty! \n\nPlease go to the Proxy Driver page, create your "
    "custom list and then use it as the proxy source.";

class ProxySourcesModel {
  public:
    ProxySourcesModel(MessageSink& messages, ProxyTester& tester, ProtectionControl& control,
                      TestedList& tested, MatchingProxyList& matching);

    // Check boxes: "Cloakline Website", "Cloakline Proxy Driver", "Use Anonymous Proxies",
    // "Use High Anonymous Proxies", "Use Proxies that Support POST".
    bool useWebsite = false;
    bool useDriver = false;
    bool anonymous = false;
    bool highAnonymous = false;
    bool post = false;
    // Both anonymity boxes share one enabled state.
    bool anonymityEnabled = true;

    CountryChecklist& checklist() { return checklist_; }
    const CountryChecklist& checklist() const { return checklist_; }
    MatchingProxyList& matching() { return matching_; }
    const MatchingProxyList& matching() const { return matching_; }

    // The first-run panel replaces the page while FirstRunPage1 is 1 in manual mode.
    bool firstRunPanel() const { return firstRunPanel_; }
    // While FirstRunPage1 is 1 the page shows no tooltips.
    static bool tooltipsSuppressed();
    // The panel's button: FirstRunPage1 = 0, the page's controls come back.
    void dismissFirstRun();

    // Home page start-up: source flags from CLWebsite and ProxyDriver, then fill().
    void startup();
    // Start-up with the source flags as they stand: enable states, then the unfiltered fill
    // of the chosen source (with the merge when both are on).
    void fill();

    // The user's clicks: each flips its box and runs its handler.
    void clickWebsite();
    void clickProxyDriver();
    void clickAnonymous();
    void clickHighAnonymous();
    void clickPost();
    // The handlers, on the boxes as they stand.
    void websiteToggled();
    void driverToggled();
    void filteredRebuild(bool anon, bool high, bool withPost);
    // The country drop-down closed.
    void countryRebuild();
    // The main window switched back to the Home page.
    void homePageShown();
    // The user picked entry index of the Matching Proxy List: test it, and on a pass put it
    // into the tested list (and in use when protection is on). Saves the tested list.
    void selectEntry(std::size_t index);

    // Path of the source list file for the flags ("" when no source is on); mergeBoth
    // rebuilds AllProxies.txt first when both are on.
    std::string sourcePath(bool mergeBoth) const;

  private:
    bool anyFilter() const { return anonymous || highAnonymous || post; }
    bool driverAlone() const { return useDriver && !useWebsite; }
    void applyAnonymityRule();
    // What both source switches do first: keep one source, start the check list and the list
    // afresh and, with a filter on, rebuild filtered (true: nothing more to do).
    bool sourceChangeFiltered();
    void unfilteredFill(const std::string& path);

    MessageSink& messages_;
    ProxyTester& tester_;
    ProtectionControl& control_;
    TestedList& tested_;
    MatchingProxyList& matching_;
    CountryChecklist checklist_;
    bool firstRunPanel_ = false;
};

}  // namespace cl::proxylist
