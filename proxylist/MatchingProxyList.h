// The Matching Proxy List: an editable, unsorted drop-down whose entries are whole proxy
// records in the order they were added, with its edit text and selection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::proxylist {

inline constexpr const char* kSelectProxyPlaceholder = "Select a proxy server from the list";
// Shown when the combo's text names no proxy.
inline constexpr const char* kNoProxySelectedMessage = "\n\nNo proxy selected";

class MatchingProxyList {
  public:
    const std::vector<std::string>& entries() const { return entries_; }
    const std::string& editText() const { return editText_; }
    std::optional<std::size_t> selected() const { return selected_; }

    void setEditText(std::string text) { editText_ = std::move(text); }
    void add(std::string record) { entries_.push_back(std::move(record)); }
    // Selects an entry; its text becomes the edit text.
    void select(std::size_t index);
    void remove(std::size_t index);
    // First entry beginning with text, ignoring case (as the drop-down's own search does).
    std::optional<std::size_t> findPrefix(std::string_view text) const;
    // Keeps the edit text (or the placeholder when it is empty) and drops every entry.
    void rebuildEmpty();
    // The edit text becomes the placeholder when it is empty.
    void placeholderWhenEmpty();

  private:
    std::vector<std::string> entries_;
    std::string editText_;
    std::optional<std::size_t> selected_;
};

}  // namespace cl::proxylist
