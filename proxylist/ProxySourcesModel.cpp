// Sources and filters of the Home page. Each handler keeps its exact order of steps, because
// their quirks (which step writes a setting, which rebuild ignores a
// filter) are visible to the user.
#include "proxylist/ProxySourcesModel.h"

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "proxylist/ListFiles.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

namespace st = core::settings;
using core::RegDwordValue;
using core::RegStringValue;

// References only: all five collaborators must outlive the model.
ProxySourcesModel::ProxySourcesModel(MessageSink& messages, ProxyTester& tester,
                                     ProtectionControl& control, TestedList& tested,
                                     MatchingProxyList& matching)
    : messages_(messages),
      tester_(tester),
      control_(control),
      tested_(tested),
      matching_(matching) {}

// Read on every call, so dismissFirstRun's write takes effect at once; only a value of exactly 1
// suppresses tooltips.
bool ProxySourcesModel::tooltipsSuppressed() {
    return RegDwordValue(st::kFirstRunPage1).Get() == 1;
}

void ProxySourcesModel::dismissFirstRun() {
    RegDwordValue(st::kFirstRunPage1).Set(0);
    firstRunPanel_ = false;
}

// With neither source on, the empty path tells filteredRebuild there is nothing to read.
std::string ProxySourcesModel::sourcePath(bool mergeBoth) const {
    if (useWebsite && useDriver) {
        if (mergeBoth) mergeAllProxies();
        return listFilePath(kAllProxiesFile);
    }
    if (useWebsite) return listFilePath(kCLWebsiteFile);
    if (useDriver) return listFilePath(kProxyDriverFile);
    return {};
}

// With the driver as the only source, both anonymity flags are cleared; with no source they stay
// as they are.
void ProxySourcesModel::applyAnonymityRule() {
    anonymityEnabled = useWebsite;
    if (!useWebsite && useDriver) anonymous = highAnonymous = false;
}

// Adds to the matching list without emptying it, so callers that need a fresh list call
// rebuildEmpty first. With no country keys the checklist is cleared; otherwise entry 0 is checked.
void ProxySourcesModel::unfilteredFill(const std::string& path) {
    const auto records = usableRecords(readRecordList(path));
    for (const auto& r : records)
        matching_.add(r);
    checklist_.reset();
    CountryKeys keys;
    for (const auto& r : records)
        keys.add(plainCountryKey(detailsOf(r)));
    checklist_.appendKeys(keys.sorted());
    if (keys.empty())
        checklist_.clear();
    else
        checklist_.setChecked(0, true);
}

// A source is on only when its setting is exactly 1; the panel needs FirstRunPage1 at 1 and the
// last mode "Manual" together.
void ProxySourcesModel::startup() {
    useWebsite = RegDwordValue(st::kCLWebsite).Get() == 1;
    useDriver = RegDwordValue(st::kProxyDriver).Get() == 1;
    firstRunPanel_ = RegDwordValue(st::kFirstRunPage1).Get() == 1 &&
                     RegStringValue(st::kLastMode).Get() == "Manual";
    fill();
}

// Writes no setting and applies no filter box; with no source on, the checklist is disabled and
// the matching list only gets its placeholder.
void ProxySourcesModel::fill() {
    anonymityEnabled = useWebsite;
    checklist_.setEnabled(useWebsite || useDriver);
    if (useWebsite || useDriver) unfilteredFill(sourcePath(true));
    checklist_.setCaption(kCountryCaption);
    matching_.placeholderWhenEmpty();
}

void ProxySourcesModel::clickWebsite() {
    useWebsite = !useWebsite;
    websiteToggled();
}
void ProxySourcesModel::clickProxyDriver() {
    useDriver = !useDriver;
    driverToggled();
}
void ProxySourcesModel::clickAnonymous() {
    anonymous = !anonymous;
    filteredRebuild(anonymous, highAnonymous, post);
}
void ProxySourcesModel::clickHighAnonymous() {
    highAnonymous = !highAnonymous;
    filteredRebuild(anonymous, highAnonymous, post);
}
void ProxySourcesModel::clickPost() {
    post = !post;
    filteredRebuild(anonymous, highAnonymous, post);
}

// Turning off the last source turns the website back on. With a filter on this returns true, and
// the caller returns before storing its source setting, so a toggle made while a filter is on is
// not saved.
bool ProxySourcesModel::sourceChangeFiltered() {
    if (!useWebsite && !useDriver) useWebsite = true;
    checklist_.reset();
    matching_.rebuildEmpty();
    applyAnonymityRule();
    if (!anyFilter()) return false;
    filteredRebuild(anonymous, highAnonymous, post);
    return true;
}

// Example: only the website is on, no filter, and the website is clicked. sourceChangeFiltered
// turns it back on, so 1 is stored and the website file is filled again.
void ProxySourcesModel::websiteToggled() {
    if (sourceChangeFiltered()) return;
    if (useWebsite) {
        RegDwordValue(st::kCLWebsite).Set(1);
        checklist_.setEnabled(true);
        // AllProxies.txt as it stands: this handler does not merge.
        unfilteredFill(listFilePath(useDriver ? kAllProxiesFile : kCLWebsiteFile));
        return;
    }
    RegDwordValue(st::kCLWebsite).Set(0);
    if (useDriver)
        driverToggled();
    else
        checklist_.setEnabled(false);
}

void ProxySourcesModel::driverToggled() {
    // An empty driver list turns the driver off with a warning before anything is reset or stored;
    // a missing file passes this check.
    if (useDriver && listFileExists(kProxyDriverFile)) {
        const auto lines = readLines(listFilePath(kProxyDriverFile));
        if (lines.empty() || lines.front().empty()) {
            useDriver = false;
            messages_.showWarning(kDriverListEmptyMessage);
            return;
        }
    }
    if (sourceChangeFiltered()) return;
    if (useDriver) {
        RegDwordValue(st::kProxyDriver).Set(1);
        checklist_.setEnabled(true);
        unfilteredFill(sourcePath(true));
    } else {
        RegDwordValue(st::kProxyDriver).Set(0);
        // websiteToggled's website branch returns without calling back, so this recursion stops
        // after one level.
        if (useWebsite)
            websiteToggled();
        else
            checklist_.setEnabled(false);
    }
    if (checklist_.onlyCheckAll()) {
        checklist_.clear();
        checklist_.setCaption(kCountryCaption);
    }
}

// Filters by the arguments, not the member flags, except that a driver-only source clears the
// anonymity flags in both.
void ProxySourcesModel::filteredRebuild(bool anon, bool high, bool withPost) {
    checklist_.reset();
    matching_.rebuildEmpty();
    checklist_.setEnabled(true);
    if (driverAlone()) {
        anonymous = highAnonymous = false;
        anonymityEnabled = false;
        anon = high = false;
    }
    const std::string path = sourcePath(true);
    if (path.empty()) {
        checklist_.setEnabled(false);
        return;
    }
    // Both anonymity filters on act as neither; the member flags stay set.
    if (anon && high) anon = high = false;
    if (!anon && !high && !withPost) {
        unfilteredFill(path);
        return;
    }

    // Only one anonymity filter can be on here, so each record is added at most once.
    CountryKeys keys;
    for (const auto& record : usableRecords(readRecordList(path))) {
        std::string d = detailsOf(record);
        const auto take = [&](std::string_view tag, bool on) {
            // The tag is tested with containsAfterFirst, but the POST requirement uses a plain
            // find over the whole details.
            if (!on || !containsAfterFirst(d, tag)) return;
            if (withPost && d.find(kPostMarker) == std::string::npos) return;
            matching_.add(record);
            d = filteredCountryKey(d);
            keys.add(d);
        };
        take(kAnonymousTag, anon);
        take(kHighAnonymousTag, high);
        if (containsAfterFirst(d, kPostMarker) && withPost && !anon && !high) {
            matching_.add(record);
            keys.add(filteredCountryKey(d));
        }
    }
    checklist_.appendKeys(keys.sorted());
    if (keys.empty()) {
        checklist_.clear();
        // The recursive call has every filter off, so it ends in unfilteredFill and does not
        // recurse again.
        if (driverAlone() && withPost) {
            post = false;
            filteredRebuild(false, false, false);
            return;
        }
    }
    if (!checklist_.empty()) checklist_.setChecked(0, true);
}

// Entry 0 is never matched; each checked entry is found by a plain substring search of the whole
// record.
void ProxySourcesModel::countryRebuild() {
    const auto records = usableRecords(readRecordList(sourcePath(true)));
    matching_.rebuildEmpty();
    const auto& entries = checklist_.entries();
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!entries[i].checked) continue;
        for (const auto& r : records) {
            if (r.find(entries[i].text) == std::string::npos) continue;
            // Equal anonymity flags, both on or both off, let every record pass.
            const bool anonOk = anonymous == highAnonymous || (anonymous && isAnonymous(r)) ||
                                (highAnonymous && isHighAnonymous(r));
            if (anonOk && (!post || supportsPost(r))) matching_.add(r);
        }
    }
    if (post && !checklist_.empty()) {
        // The POST rule replaces the list and ignores the anonymity filters.
        matching_.rebuildEmpty();
        const auto postDetails = [](const std::string& r) {
            return containsAfterFirst(detailsOf(r), kPostMarker);
        };
        // With every entry checked, the POST marker alone picks records, with no country test.
        if (checklist_.allChecked()) {
            for (const auto& r : records)
                if (postDetails(r)) matching_.add(r);
        } else {
            for (std::size_t i = 1; i < entries.size(); ++i) {
                if (!entries[i].checked) continue;
                for (const auto& r : records)
                    if (r.find(entries[i].text) != std::string::npos && postDetails(r))
                        matching_.add(r);
            }
        }
    }
    checklist_.setCaption(kCountryCaption);
}

// Rerunning the handler checks the driver list file again, so a list that has become empty turns
// the source off with a warning.
void ProxySourcesModel::homePageShown() {
    if (useDriver) driverToggled();
}

// An index past the end gives empty text, which only warns and saves the tested list.
void ProxySourcesModel::selectEntry(std::size_t index) {
    const std::string text =
        index < matching_.entries().size() ? matching_.entries()[index] : std::string();
    matching_.select(index);
    if (text.empty()) {
        messages_.showWarning(kNoProxySelectedMessage);
        tested_.save();
        return;
    }
    // The address keeps its kind and user: "socks5://host:port" is tested and used as such.
    const std::string address = normalAddress(text);
    // Preset so that a test window which ends without writing these reads as a failure or as no
    // result.
    RegDwordValue(st::kFAIL).Set(1);
    RegStringValue(st::kTMPResponseTime).Set("");
    const int result = tester_.runTestWindow(address);

    if (result != kDialogOk) {
        control_.reapply();
        matching_.setEditText(kSelectProxyPlaceholder);
    } else if (RegDwordValue(st::kFAIL).Get() == 1) {
        control_.reapply();
        const auto inUse = matching_.findPrefix(RegStringValue(st::kProxyName).Get());
        if (inUse && *inUse > 0) matching_.select(*inUse);
        matching_.setEditText(kSelectProxyPlaceholder);
        matching_.remove(index);
    } else {
        const std::string responseTime = RegStringValue(st::kTMPResponseTime).Get();
        // A pass with no response time records nothing; ProxyName gets the full entry text, not
        // the normalised address.
        if (!responseTime.empty()) {
            tested_.record(
                {address, withHttpsMark(detailsOf(text), RegDwordValue(st::kTMPNoHttps).Get() == 1),
                 responseTime, RegStringValue(st::kTMPDownloadSpeed).Get()});
            if (RegDwordValue(st::kUseProxy).Get() != 0) {
                control_.setUpstream(text);
                RegStringValue(st::kProxyName).Set(text);
            }
        }
    }
    tested_.save();
}

}  // namespace cl::proxylist
