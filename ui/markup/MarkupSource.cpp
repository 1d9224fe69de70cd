// Entity replacement and line handling of markup source texts.
#include "ui/markup/MarkupSource.h"

#include <array>

namespace cl::ui::markup {
namespace {

// One row of the vocabulary: the exact text to match, delimiters included, and the bytes written
// in its place.
struct Entity {
    std::string_view name;  // with '&' and ';'
    std::string_view bytes;
};

// "&euro;" is 0x88 in the code page these texts were written for, not the usual 0x80.
constexpr std::array kEntities{
    Entity{"&amp;", "&"},      Entity{"&bull;", "\x95"}, Entity{"&copy;", "\xA9"},
    Entity{"&euro;", "\x88"},  Entity{"&gt;", ">"},      Entity{"&iquest;", "\xBF"},
    Entity{"&lt;", "<<"},      Entity{"&nbsp;", " "},    Entity{"&para;", "\xB6"},
    Entity{"&pound;", "\xA3"}, Entity{"&quot;", "\""},   Entity{"&reg;", "\xAE"},
    Entity{"&trade;", "\x99"},
};

}  // namespace

std::string replaceEntities(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        // At each '&' every entity is tried as a prefix of the rest. substr clamps at the end, so
        // a truncated "&am" at the close matches nothing. Every name ends in ';', so none is a
        // prefix of another, and the table's order never changes which entity matches.
        if (source[i] == '&') {
            bool replaced = false;
            for (const auto& e : kEntities) {
                if (source.substr(i, e.name.size()) == e.name) {
                    out += e.bytes;
                    i += e.name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        // An '&' that starts no entity is copied alone, so "&foo;" passes through unchanged.
        out += source[i++];
    }
    return out;
}

PreparedSource prepareSource(std::string_view source, bool multiLine) {
    // Every replacement is shorter than its name, so the replaced text is never longer than the
    // input checked here.
    if (source.size() > kMaxSourceBytes) return {SourceStatus::TooLarge, {}};
    const std::string replaced = replaceEntities(source);
    PreparedSource result;
    result.text.reserve(replaced.size());
    for (char c : replaced) {
        // Carriage returns go in both modes: "a\r\nb\tc" gives "a<br>b<t>c" in multi-line mode and
        // "abc" otherwise.
        if (c == '\r') continue;
        if (c == '\n' || c == '\t') {
            if (multiLine) result.text += c == '\n' ? "<br>" : "<t>";
            continue;
        }
        result.text += c;
    }
    return result;
}

}  // namespace cl::ui::markup
