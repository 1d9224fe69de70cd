// The markup's style sheet: one rule per line, "selector {property: value; ...}". Selectors
// are element style names, "a:link", "a:hover" and ".class" names.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cl::ui::markup {

inline constexpr std::size_t kMaxStyleSheetBytes = 64 * 1024;

struct Declaration {
    std::string property;  // lower case
    std::string value;     // as written, quotes kept ("\"Courier\"")
};

struct StyleRule {
    std::string selector;
    std::vector<Declaration> declarations;
};

struct DefaultStyleRule {
    std::string_view selector;
    std::string_view declarations;
};

// The default rules, in order.
std::span<const DefaultStyleRule> defaultStyleRules();
// The same rules as one style-sheet text, one "selector {declarations}" per line.
std::string defaultStyleSheetText();

enum class SheetStatus {
    Ok,
    TooLarge,   // nothing was read
    Malformed,  // some lines were not rules; they were skipped, the others read
};

struct StyleSheet {
    SheetStatus status = SheetStatus::Ok;
    std::vector<StyleRule> rules;

    // The last rule for the selector (compared ignoring case), or nullptr.
    const StyleRule* find(std::string_view selector) const;
};

StyleSheet parseStyleSheet(std::string_view text);
// "a: b; c: d" into its declarations; empty parts are skipped.
std::vector<Declaration> parseDeclarations(std::string_view text);
// A value without its surrounding quotes: "\"Courier\"" -> "Courier".
std::string unquote(std::string_view value);

}  // namespace cl::ui::markup
