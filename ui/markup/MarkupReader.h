// Reads prepared markup (see MarkupSource.h) into text runs and tags. The reader knows no
// vocabulary: it only splits; the renderer decides what each tag means.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cl::ui::markup {

// Prepared text may be four times its source (each line feed becomes "<br>").
inline constexpr std::size_t kMaxMarkupBytes = 256 * 1024;
// A tag with more attributes than any element of the vocabulary reads is kept, but the extra
// attributes are dropped.
inline constexpr std::size_t kMaxAttributes = 32;

struct MarkupAttribute {
    std::string name;   // lower case
    std::string value;  // quotes removed; empty for a bare attribute such as "mask"
};

struct MarkupToken {
    enum class Type { Text, Open, Close };
    Type type = Type::Text;
    std::string text;  // the text of a run, or the tag's name in lower case
    std::vector<MarkupAttribute> attributes;
    bool selfClosing = false;  // "<br/>"

    const MarkupAttribute* attribute(std::string_view name) const;
};

enum class ParseStatus {
    Ok,
    TooLarge,     // nothing was read
    UnclosedTag,  // a "<" had no ">"; what followed it was read as text
};

struct ParsedMarkup {
    ParseStatus status = ParseStatus::Ok;
    std::vector<MarkupToken> tokens;
};

// Rules: "<<" is one literal "<"; a "<" starts a tag only before a letter or "/" (so "a < b"
// stays text); attribute values may be quoted with '"' or '\'' or run to the next blank or
// ">"; adjacent text is merged into one run.
ParsedMarkup readMarkup(std::string_view prepared);

}  // namespace cl::ui::markup
