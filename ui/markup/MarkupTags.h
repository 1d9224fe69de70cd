// The tag vocabulary of the tooltip markup: each tag name has a kind and, for most kinds, the
// style-sheet name under which its properties are looked up.
#pragma once

#include <optional>
#include <string_view>

namespace cl::ui::markup {

enum class TagKind : int {
    Bold = 1,
    Indent = 2,
    Italic = 3,
    Underline = 4,
    Strikeout = 5,
    Font = 6,
    HorizontalRule = 7,
    LineBreak = 8,
    Tab = 9,
    Left = 10,
    Center = 11,
    Right = 12,
    Justify = 13,
    Baseline = 14,
    Top = 15,
    VCenter = 16,
    Bottom = 17,
    Bitmap = 18,
    Icon = 19,
    ImageList = 20,
    String = 21,
    StyleElement = 22,
    Span = 23,
    Link = 24,
};

struct TagInfo {
    TagKind kind;
    std::string_view styleName;  // empty when the kind has none
};

// The tag named `name` (compared ignoring case), or nullopt for a name outside the vocabulary.
std::optional<TagInfo> lookupTag(std::string_view name);

}  // namespace cl::ui::markup
