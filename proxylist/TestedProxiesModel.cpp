/*
 * Runs the lower half of the Home page on the shared tested list and matching list. Start-up loads
 * the list and the auto-change settings; typed, double-clicked and menu-tested proxies go through
 * the tester window; and each timer tick calls rotationStep. Test results come back through the
 * settings FAIL, TMPResponseTime, TMPNoHttps and TMPDownloadSpeed, which are read after
 * runTestWindow returns. ProxyName holds the proxy in use and is written together with
 * setUpstream. The auto-change period is held in minutes, minutesText and AutoTimer, each written
 * by different handlers.
 */
#include "proxylist/TestedProxiesModel.h"

#include <cstdint>

#include "core/RegDwordValue.h"
#include "core/RegStringValue.h"
#include "core/Settings.h"
#include "platform/base/Text.h"
#include "proxylist/ProxyPasswords.h"
#include "proxylist/ProxyRecord.h"

namespace cl::proxylist {

namespace st = core::settings;
using core::RegDwordValue;
using core::RegStringValue;

TestedProxiesModel::TestedProxiesModel(MessageSink& messages, ProxyTester& tester,
                                       ProtectionControl& control, RotationTimer& timer,
                                       TestedList& list, MatchingProxyList& matching)
    : messages_(messages),
      tester_(tester),
      control_(control),
      timer_(timer),
      list_(list),
      matching_(matching) {}

// rows() returns a copy, so moving its rows out leaves the list untouched. ProxyName is read once
// and compared exactly with each address.
std::vector<TestedProxiesModel::ShownRow> TestedProxiesModel::shownRows(bool protectionOn) const {
    const std::string current =
        protectionOn ? normalAddress(RegStringValue(st::kProxyName).Get()) : std::string();
    std::vector<ShownRow> shown;
    for (TestedRow& row : list_.rows()) {
        const bool inUse = protectionOn && row.address == current;
        shown.push_back({std::move(row), inUse});
    }
    return shown;
}

std::string TestedProxiesModel::proxyInUseText(const std::string& host) {
    if (host.empty()) return host;
    const std::string name = RegStringValue(st::kProxyName).Get();
    return hostOf(name) == host ? normalAddress(name) : host;
}

// With protection on, the host comes from ProxyName itself, so a non-empty host always yields the
// normalised ProxyName.
std::string TestedProxiesModel::currentProxyText(bool protectionOn) {
    return proxyInUseText(protectionOn ? hostOf(RegStringValue(st::kProxyName).Get())
                                       : std::string());
}

// The timer is stopped first so it drops its old period. The 64-bit product gives 5,400,000 ms for
// 90 minutes, and a negative period also leaves the timer stopped.
void TestedProxiesModel::restartTimer() {
    timer_.stop();
    // A stored value of 0 (possible only by hand) would make a timer that never rests.
    const auto period = std::chrono::milliseconds(std::int64_t{minutes} * 60000);
    if (period.count() > 0) timer_.start(period);
}

// AutoTimer is taken unchecked here, so a stored value outside 1..90 still sets the period,
// because minutesCheck does not run.
void TestedProxiesModel::startup() {
    list_.load();
    minutes = static_cast<int>(RegDwordValue(st::kAutoTimer).Get());
    minutesText = platform::format("%d", minutes);
    autoChange = RegDwordValue(st::kAutoEnabled).Get() == 1;
    if (autoChange) restartTimer();
}

bool TestedProxiesModel::addProxy(const std::string& typed) {
    // A colon is needed after the first character: ":80" is refused, and "host:80" is accepted.
    if (typed.empty() || typed.find(':', 1) == std::string::npos) {
        messages_.showWarning(kInvalidProxyMessage);
        return false;
    }
    // A password typed with the address goes to the keyring before the address is written
    // anywhere (TMPProxy, the tested list).
    std::string text = typed;
    if (typed.find('@') != std::string::npos) {
        const KeptAddress kept = keepPassword(typed);
        if (!kept.notice.empty()) messages_.showWarning(kept.notice);
        text = kept.text;
    }
    RegStringValue(st::kTMPProxy).Set(text);
    const int result = tester_.runTestWindow(text);
    // A result of 0 closes the dialog with nothing recorded; every path past the text check
    // returns true.
    if (result == 0) return true;
    if (RegDwordValue(st::kFAIL).Get() == 1) {
        control_.reapply();
        return true;
    }
    const std::string responseTime = RegStringValue(st::kTMPResponseTime).Get();
    if (!responseTime.empty())
        list_.record({normalAddress(text),
                      withHttpsMark("", RegDwordValue(st::kTMPNoHttps).Get() == 1), responseTime,
                      RegStringValue(st::kTMPDownloadSpeed).Get()});
    return true;
}

void TestedProxiesModel::useProxy(const std::string& address) {
    control_.setUpstream(address);
    RegStringValue(st::kProxyName).Set(address);
    currentProxyHost = hostOf(address);
}

void TestedProxiesModel::switchToSelected() {
    if (!selected) return;
    const auto row = list_.row(*selected);
    if (!row) return;
    matching_.setEditText(row->address);
    if (RegDwordValue(st::kUseProxy).Get() != 0) useProxy(row->address);
}

void TestedProxiesModel::contextMenu(MenuCommand command) {
    const auto row = selected ? list_.row(*selected) : std::nullopt;
    if (row) {
        switch (command) {
            case MenuCommand::None:
                break;
            case MenuCommand::RemoveProxy:
                list_.remove(*selected);
                selected.reset();
                break;
            case MenuCommand::RemoveAllProxies:
                list_.removeAll();
                selected.reset();
                break;
            case MenuCommand::TestProxy: {
                // Removed before the test, so a failed proxy stays out of the list. A pass is
                // recorded again, appended unless another row has its address.
                list_.remove(*selected);
                selected.reset();
                const int result = tester_.runTestWindow(normalAddress(row->address));
                const bool failed = RegDwordValue(st::kFAIL).Get() == 1;
                // A pass with an empty response time neither records the proxy nor reapplies
                // protection.
                if (result == kDialogOk && !failed) {
                    const std::string responseTime = RegStringValue(st::kTMPResponseTime).Get();
                    if (!responseTime.empty()) {
                        list_.record(
                            {row->address,
                             withHttpsMark(row->country, RegDwordValue(st::kTMPNoHttps).Get() == 1),
                             responseTime, RegStringValue(st::kTMPDownloadSpeed).Get()});
                        if (RegDwordValue(st::kUseProxy).Get() != 0) {
                            control_.setUpstream(row->address);
                            RegStringValue(st::kProxyName).Set(row->address);
                        }
                    }
                } else {
                    control_.reapply();
                    matching_.setEditText(kSelectProxyPlaceholder);
                }
                break;
            }
            case MenuCommand::TestAllProxies:
                tester_.startRetestAll(list_);
                break;
        }
    }
    list_.save();
}

void TestedProxiesModel::clickAutoChange() {
    autoChange = !autoChange;
    autoChangeToggled();
}

// Uses the committed minutes, not minutesText, which only minutesEditingFinished parses;
// minutesCheck may switch the box back off.
void TestedProxiesModel::autoChangeToggled() {
    if (!autoChange) {
        RegDwordValue(st::kAutoEnabled).Set(0);
        timer_.stop();
        return;
    }
    minutesCheck();
    if (!autoChange) {
        timer_.stop();
        return;
    }
    RegDwordValue(st::kAutoTimer).Set(static_cast<std::uint32_t>(minutes));
    RegDwordValue(st::kAutoEnabled).Set(1);
    restartTimer();
}

// Checks the number, not the text, so typed text leaves minutes as it was until editing finishes.
// On failure the box, AutoEnabled and both minute fields are reset, and the timer is left to the
// caller.
void TestedProxiesModel::minutesCheck() {
    if (minutes == 0 || minutes > kMaxMinutes || minutes < 0) {
        messages_.showWarning(minutes == 0 ? kMinutesZeroMessage : kMinutesRangeMessage);
        autoChange = false;
        RegDwordValue(st::kAutoEnabled).Set(0);
        minutes = kDefaultMinutes;
        minutesText = "10";
        return;
    }
    RegDwordValue(st::kAutoTimer).Set(static_cast<std::uint32_t>(minutes));
}

void TestedProxiesModel::minutesTextChanged(std::string text) {
    minutesText = std::move(text);
    if (autoChange) minutesCheck();
}

// Accumulation stops once the value is above 90, so long input cannot overflow. "120" becomes 120
// and then 10, "007" gives 7, and "0" gives 10.
int TestedProxiesModel::parseMinutes(std::string_view text) {
    if (text.empty()) return kDefaultMinutes;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDefaultMinutes;
        if (value <= kMaxMinutes) value = value * 10 + (c - '0');
    }
    return value < 1 || value > kMaxMinutes ? kDefaultMinutes : value;
}

// Stores AutoTimer even with the box off and does not restart the timer, so a running timer keeps
// its period.
void TestedProxiesModel::minutesEditingFinished() {
    minutes = parseMinutes(minutesText);
    minutesText = platform::format("%d", minutes);
    RegDwordValue(st::kAutoTimer).Set(static_cast<std::uint32_t>(minutes));
}

TestedProxiesModel::Rotation TestedProxiesModel::rotationStep() {
    std::string current = RegStringValue(st::kProxyName).Get();
    // Text from kArrow on is cut off; without kArrow, the whole name is kept.
    current = current.substr(0, current.find(kArrow));
    // An empty name would match every row: no proxy is in use, so nothing rotates.
    const auto found = current.empty() ? std::nullopt : list_.findPrefixNoCase(current);
    if (!found) return {Rotation::NotInList, {}};
    // The next row; but one marked no-HTTPS only when every other row is marked too (most of
    // the web needs CONNECT), so the next unmarked row after the proxy in use comes first.
    std::size_t next = *found + 1 < list_.size() ? *found + 1 : 0;
    // Example with 3 rows and the proxy in use at row 1: rows 2, 0 and then 1 itself are tried. A
    // sole unmarked proxy in use is therefore probed again, and if all rows are marked, next stays
    // 2.
    for (std::size_t k = 1; k <= list_.size(); ++k) {
        const std::size_t at = (*found + k) % list_.size();
        const auto row = list_.row(at);
        if (row && !refusesHttps(row->country)) {
            next = at;
            break;
        }
    }
    const auto candidate = list_.row(next);
    if (!candidate) return {Rotation::NotInList, {}};
    // Only exactly 1 counts here, unlike the other UseProxy checks, which take any non-zero value.
    if (RegDwordValue(st::kUseProxy).Get() != 1) return {Rotation::ProtectionOff, {}};

    if (probeAvailable(candidate->address, probeBound_)) {
        useProxy(candidate->address);
        matching_.setEditText(candidate->address);
        return {Rotation::Switched, candidate->address};
    }
    // The list may have changed while the probe ran: remove the candidate by its address.
    list_.removeAddress(candidate->address);
    if (selected && *selected >= list_.size()) selected.reset();
    list_.save();
    return {Rotation::Removed, candidate->address};
}

}  // namespace cl::proxylist
