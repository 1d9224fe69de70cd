// The drop-down checklist of countries: entry 0 is "Check All", the others are country keys
// in ascending byte order. Checking entry 0 sets every entry; any other entry makes entry 0
// checked exactly when all others are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/CheckListEntry.h"

namespace cl::proxylist {

inline constexpr const char* kCheckAll = "Check All";
inline constexpr const char* kCountryCaption = "Select one or more countries";
// The builders collect at most this many distinct keys; further ones are ignored.
inline constexpr std::size_t kMaxCountryKeys = 999;

class CountryChecklist {
  public:
    const std::vector<core::CheckListEntry>& entries() const { return entries_; }
    const std::string& caption() const { return caption_; }
    bool enabled() const { return enabled_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // True when only "Check All" is there.
    bool onlyCheckAll() const { return entries_.size() == 1; }
    bool checked(std::size_t index) const;
    bool allChecked() const { return !entries_.empty() && entries_[0].checked; }

    void setEnabled(bool on) { enabled_ = on; }
    void setCaption(std::string caption) { caption_ = std::move(caption); }
    void clear() { entries_.clear(); }
    // Empty, the caption set, "Check All" (unchecked) at position 0.
    void reset();
    // Appends keys (already sorted) as unchecked entries.
    void appendKeys(const std::vector<std::string>& keys);
    // The user's click on an entry, with the "Check All" rule.
    void setChecked(std::size_t index, bool on);

  private:
    std::vector<core::CheckListEntry> entries_;
    std::string caption_;
    bool enabled_ = true;
};

// Collects distinct keys (exact comparison) up to kMaxCountryKeys and hands them out sorted.
class CountryKeys {
  public:
    void add(std::string key);
    std::vector<std::string> sorted() const;
    bool empty() const { return keys_.empty(); }

  private:
    std::vector<std::string> keys_;
};

}  // namespace cl::proxylist
