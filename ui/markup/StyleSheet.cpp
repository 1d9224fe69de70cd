// Default style sheet and the rule reader.
#include "ui/markup/StyleSheet.h"

#include <array>

#include "platform/base/Text.h"

namespace cl::ui::markup {
namespace {

// Written out in this order by defaultStyleSheetText. Because find takes the last match, a rule
// for the same selector placed after this text wins.
constexpr std::array kDefaultRules{
    DefaultStyleRule{"body", "font-size: 10pt; color:black; font-family:Verdana"},
    DefaultStyleRule{"p", "font-size: 10pt; color:black; font-family:Verdana; font-weight:bold"},
    DefaultStyleRule{"h1", "font-size: 14pt; color:black; font-family:Verdana; font-weight:bold"},
    DefaultStyleRule{"h2", "font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold"},
    DefaultStyleRule{"h3", "font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold"},
    DefaultStyleRule{"h4", "font-size: 10pt; color:black; font-family:Verdana; font-weight:bold"},
    DefaultStyleRule{"h5", "font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold"},
    DefaultStyleRule{"h6",
                     "font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal"},
    DefaultStyleRule{"pre", "font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb"},
    DefaultStyleRule{"code", "color:#990000; font-family:Arial"},
    DefaultStyleRule{"a:hover", "text-decoration:underline; color:blue"},
    DefaultStyleRule{"sub", "font-size:65%; vertical-align:bottom"},
    DefaultStyleRule{"sup", "font-size:65%; vertical-align:top"},
    DefaultStyleRule{"big", "font-size:125%"},
    DefaultStyleRule{"small", "font-size:75%"},
    DefaultStyleRule{".cpp-comment", "color:green; font-style:italic"},
};

}  // namespace

std::span<const DefaultStyleRule> defaultStyleRules() {
    return kDefaultRules;
}

// Each rule becomes one line, e.g. "big {font-size:125%}\n", which is the form parseStyleSheet
// reads back.
std::string defaultStyleSheetText() {
    std::string text;
    for (const auto& r : kDefaultRules) {
        text += r.selector;
        text += " {";
        text += r.declarations;
        text += "}\n";
    }
    return text;
}

// Walks from the end, so the last rule for a selector wins. The pointer stays valid only until
// rules is changed.
const StyleRule* StyleSheet::find(std::string_view selector) const {
    for (auto it = rules.rbegin(); it != rules.rend(); ++it)
        if (platform::iequals(it->selector, selector)) return &*it;
    return nullptr;
}

std::vector<Declaration> parseDeclarations(std::string_view text) {
    std::vector<Declaration> out;
    for (const auto& part : platform::split(text, ';')) {
        // Each part needs a ':'. The property is the trimmed, lower-cased text before the first
        // colon and the value is the trimmed rest, so " Color : #FF9900 " gives {"color",
        // "#FF9900"} and "a:b:c" gives {"a", "b:c"}.
        const auto colon = part.find(':');
        if (colon == std::string::npos) continue;
        Declaration d{platform::toLower(platform::trim(part.substr(0, colon))),
                      platform::trim(part.substr(colon + 1))};
        // A part such as ":red" has no property and is dropped.
        if (!d.property.empty()) out.push_back(std::move(d));
    }
    return out;
}

StyleSheet parseStyleSheet(std::string_view text) {
    StyleSheet sheet;
    if (text.size() > kMaxStyleSheetBytes) {
        sheet.status = SheetStatus::TooLarge;
        return sheet;
    }
    // Rules never span lines: each non-blank line must hold its whole rule.
    for (const auto& raw : platform::split(text, '\n')) {
        const std::string line = platform::trim(raw);
        if (line.empty()) continue;
        const auto open = line.find('{');
        const auto close = line.rfind('}');
        const std::string selector =
            open == std::string::npos ? std::string() : platform::trim(line.substr(0, open));
        // A line without '{', without '}', with '}' before '{', or with nothing before '{' marks
        // the sheet Malformed and is skipped. Later lines are still read.
        if (open == std::string::npos || close == std::string::npos || close < open ||
            selector.empty()) {
            sheet.status = SheetStatus::Malformed;
            continue;
        }
        // Only the text between '{' and the last '}' reaches parseDeclarations; anything after
        // that brace is ignored.
        sheet.rules.push_back(
            StyleRule{selector, parseDeclarations(line.substr(open + 1, close - open - 1))});
    }
    return sheet;
}

std::string unquote(std::string_view value) {
    std::string v = platform::trim(value);
    // Strips one pair only when both ends hold the same quote character: "'Arial'" gives Arial,
    // while a mismatched pair or a lone quote stays as it is, trimmed.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace cl::ui::markup
