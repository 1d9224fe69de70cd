/*
 * Keeps the country checklist's entries, with "Check All" at index 0 tied to the rest, and
 * collects distinct country keys for it.
 */
#include "proxylist/CountryChecklist.h"

#include <algorithm>

namespace cl::proxylist {

// An index past the end reads as unchecked instead of failing.
bool CountryChecklist::checked(std::size_t index) const {
    return index < entries_.size() && entries_[index].checked;
}

void CountryChecklist::reset() {
    entries_.clear();
    caption_ = kCountryCaption;
    entries_.push_back({kCheckAll, false});
}

void CountryChecklist::appendKeys(const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        entries_.push_back({key, false});
}

void CountryChecklist::setChecked(std::size_t index, bool on) {
    if (index >= entries_.size()) return;
    if (index == 0) {
        for (auto& e : entries_)
            e.checked = on;
        return;
    }
    entries_[index].checked = on;
    // Entry 0 follows the others: with three countries all checked, unchecking one unchecks "Check
    // All", and checking it again checks "Check All" again.
    entries_[0].checked = std::all_of(entries_.begin() + 1, entries_.end(),
                                      [](const core::CheckListEntry& e) { return e.checked; });
}

void CountryKeys::add(std::string key) {
    // Once the cap is reached, every further key is dropped, whether new or not.
    if (keys_.size() >= kMaxCountryKeys) return;
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
    keys_.push_back(std::move(key));
}

std::vector<std::string> CountryKeys::sorted() const {
    auto out = keys_;
    std::sort(out.begin(), out.end());  // byte order: std::string compares as unsigned char
    return out;
}

}  // namespace cl::proxylist
