// The tag table. Names are few, so a linear scan is as fast as anything here.
#include "ui/markup/MarkupTags.h"

#include <array>

#include "platform/base/Text.h"

namespace cl::ui::markup {
namespace {

// One table row: the name as written in markup, the kind it reports, and its style-sheet name,
// which is empty for kinds that have none.
struct TagEntry {
    std::string_view name;
    TagKind kind;
    std::string_view styleName;
};

// Names are unique, so the table's order never decides a lookup. The aliases "em", "strike" and
// "middle" repeat the kind and style name of "i", "s" and "vcenter". Rows with an empty style name
// (rule, break, tab, images, string) have no style-sheet name to look up.
constexpr std::array kTags{
    TagEntry{"b", TagKind::Bold, "bold"},
    TagEntry{"indent", TagKind::Indent, "indent"},
    TagEntry{"i", TagKind::Italic, "italic"},
    TagEntry{"em", TagKind::Italic, "italic"},
    TagEntry{"u", TagKind::Underline, "underline"},
    TagEntry{"s", TagKind::Strikeout, "strikeout"},
    TagEntry{"strike", TagKind::Strikeout, "strikeout"},
    TagEntry{"font", TagKind::Font, "font"},
    TagEntry{"hr", TagKind::HorizontalRule, ""},
    TagEntry{"br", TagKind::LineBreak, ""},
    TagEntry{"t", TagKind::Tab, ""},
    TagEntry{"left", TagKind::Left, "left"},
    TagEntry{"center", TagKind::Center, "center"},
    TagEntry{"right", TagKind::Right, "right"},
    TagEntry{"justify", TagKind::Justify, "justify"},
    TagEntry{"baseline", TagKind::Baseline, "baseline"},
    TagEntry{"top", TagKind::Top, "top"},
    TagEntry{"vcenter", TagKind::VCenter, "vcenter"},
    TagEntry{"middle", TagKind::VCenter, "vcenter"},
    // "bottom" shares the style name of "vcenter": that is how the vocabulary was published.
    TagEntry{"bottom", TagKind::Bottom, "vcenter"},
    TagEntry{"bmp", TagKind::Bitmap, ""},
    TagEntry{"icon", TagKind::Icon, ""},
    TagEntry{"ilst", TagKind::ImageList, ""},
    TagEntry{"string", TagKind::String, ""},
    TagEntry{"body", TagKind::StyleElement, "body"},
    TagEntry{"h1", TagKind::StyleElement, "h1"},
    TagEntry{"h2", TagKind::StyleElement, "h2"},
    TagEntry{"h3", TagKind::StyleElement, "h3"},
    TagEntry{"h4", TagKind::StyleElement, "h4"},
    TagEntry{"h5", TagKind::StyleElement, "h5"},
    TagEntry{"h6", TagKind::StyleElement, "h6"},
    TagEntry{"code", TagKind::StyleElement, "code"},
    TagEntry{"pre", TagKind::StyleElement, "pre"},
    TagEntry{"big", TagKind::StyleElement, "big"},
    TagEntry{"small", TagKind::StyleElement, "small"},
    TagEntry{"sub", TagKind::StyleElement, "sub"},
    TagEntry{"sup", TagKind::StyleElement, "sup"},
    TagEntry{"span", TagKind::Span, "span"},
    TagEntry{"a", TagKind::Link, "link"},
};

}  // namespace

// Linear scan that compares whole names regardless of case, so "B" finds Bold and "bo" finds
// nothing. The returned style name views the static table, so it stays valid for the program's
// life.
std::optional<TagInfo> lookupTag(std::string_view name) {
    for (const auto& t : kTags)
        if (platform::iequals(t.name, name)) return TagInfo{t.kind, t.styleName};
    // An unknown name gives nullopt rather than a fallback kind, and the caller decides what to do
    // with the tag.
    return std::nullopt;
}

}  // namespace cl::ui::markup
