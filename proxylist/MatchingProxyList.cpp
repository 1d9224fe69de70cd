/*
 * Holds the drop-down's entries, its edit text and an optional selected index, and keeps them
 * consistent: select copies the entry into the edit text, remove shifts or clears the selection,
 * and an index out of range is ignored.
 */
#include "proxylist/MatchingProxyList.h"

#include "platform/base/Text.h"

namespace cl::proxylist {

void MatchingProxyList::select(std::size_t index) {
    if (index >= entries_.size()) return;
    selected_ = index;
    editText_ = entries_[index];
}

void MatchingProxyList::remove(std::size_t index) {
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    // Removing the selected entry clears the selection; removing one before it moves it down, so
    // selection 3 after remove(1) becomes 2.
    if (selected_ && *selected_ == index)
        selected_.reset();
    else if (selected_ && *selected_ > index)
        --*selected_;
}

std::optional<std::size_t> MatchingProxyList::findPrefix(std::string_view text) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (platform::istartsWith(entries_[i], text)) return i;
    return std::nullopt;
}

void MatchingProxyList::rebuildEmpty() {
    entries_.clear();
    selected_.reset();
    placeholderWhenEmpty();
}

void MatchingProxyList::placeholderWhenEmpty() {
    if (editText_.empty()) editText_ = kSelectProxyPlaceholder;
}

}  // namespace cl::proxylist
