// A small hand-written scanner: the markup is HTML-like but not HTML (doubled "<", bare
// attributes, no entities left), so a general HTML parser would read it wrongly.
#include "ui/markup/MarkupReader.h"

#include "platform/base/Text.h"

namespace cl::ui::markup {
namespace {

// ASCII letters only; a byte outside A to Z and a to z never starts a tag.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The blanks that separate attributes.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
// Characters allowed in a tag name; the name ends at the first other character.
bool isNameChar(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

// Appends to the previous token when it is text. That is how text split by "<<" or by a dropped
// tag still ends up as one run.
void addText(std::vector<MarkupToken>& tokens, std::string_view text) {
    // Empty pieces arise between back-to-back tags and are skipped, so no empty text token is
    // made.
    if (text.empty()) return;
    if (!tokens.empty() && tokens.back().type == MarkupToken::Type::Text) {
        tokens.back().text += text;
        return;
    }
    MarkupToken t;
    t.text = std::string(text);
    tokens.push_back(std::move(t));
}

// Reads the inside of a tag, s[0] being the character after "<" and the tag ending before
// s.size() (the ">" excluded).
MarkupToken readTag(std::string_view s) {
    // The caller passes a nonempty s whose first character is a letter or '/', so s[0] is in
    // range.
    MarkupToken tag;
    std::size_t i = 0;
    if (s[0] == '/') {
        tag.type = MarkupToken::Type::Close;
        ++i;
    } else {
        tag.type = MarkupToken::Type::Open;
    }
    const std::size_t nameStart = i;
    while (i < s.size() && isNameChar(s[i]))
        ++i;
    // The name may come out empty, as in "</>" or "/ x"; readMarkup then drops the tag.
    tag.text = platform::toLower(s.substr(nameStart, i - nameStart));
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i >= s.size()) break;
        // A '/' marks the tag self-closing only as its last character; anywhere else it is
        // skipped.
        if (s[i] == '/') {
            if (i + 1 == s.size()) tag.selfClosing = true;
            ++i;
            continue;
        }
        const std::size_t attrStart = i;
        while (i < s.size() && !isBlank(s[i]) && s[i] != '=' && s[i] != '/')
            ++i;
        // A character that cannot start a name, such as '=', is stepped over so the loop always
        // advances.
        if (i == attrStart) {  // a stray '=' or the like
            ++i;
            continue;
        }
        MarkupAttribute attr;
        attr.name = platform::toLower(s.substr(attrStart, i - attrStart));
        while (i < s.size() && isBlank(s[i]))
            ++i;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && isBlank(s[i]))
                ++i;
            // A quoted value runs to the matching quote. Without one, it runs to the end of the
            // tag.
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                const char quote = s[i++];
                const std::size_t end = s.find(quote, i);
                const std::size_t stop = end == std::string_view::npos ? s.size() : end;
                attr.value = std::string(s.substr(i, stop - i));
                i = stop == s.size() ? stop : stop + 1;
            } else {
                // An unquoted value runs to the next blank, so a '/' or '=' inside it is kept.
                const std::size_t valueStart = i;
                while (i < s.size() && !isBlank(s[i]))
                    ++i;
                // A value running into the end of "<br x=1/>" leaves the '/' to the tag.
                std::size_t valueEnd = i;
                // "x=1/" at the end of the tag yields value "1" and a self-closing tag.
                if (valueEnd == s.size() && valueEnd > valueStart && s[valueEnd - 1] == '/') {
                    --valueEnd;
                    tag.selfClosing = true;
                }
                attr.value = std::string(s.substr(valueStart, valueEnd - valueStart));
            }
        }
        // Attributes past kMaxAttributes are still read, so scanning stays in step, but they are
        // not kept.
        if (tag.attributes.size() < kMaxAttributes) tag.attributes.push_back(std::move(attr));
    }
    return tag;
}

}  // namespace

// Returns the first attribute with that name, ignoring case, or nullptr. The pointer points into
// attributes and lasts only while the token is unchanged.
const MarkupAttribute* MarkupToken::attribute(std::string_view name) const {
    for (const auto& a : attributes)
        if (platform::iequals(a.name, name)) return &a;
    return nullptr;
}

ParsedMarkup readMarkup(std::string_view s) {
    ParsedMarkup result;
    // Oversized input is refused whole: the result has no tokens.
    if (s.size() > kMaxMarkupBytes) {
        result.status = ParseStatus::TooLarge;
        return result;
    }
    std::size_t i = 0;
    std::size_t textStart = 0;
    while (i < s.size()) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        // The text up to and including the first '<' is kept and the second '<' is skipped. So
        // "a<<b" becomes the text "a<" and then "b", merged into "a<b".
        if (i + 1 < s.size() && s[i + 1] == '<') {  // doubled: one literal "<"
            addText(result.tokens, s.substr(textStart, i + 1 - textStart));
            i += 2;
            textStart = i;
            continue;
        }
        // This '<' stays part of the pending text run, because textStart is not moved.
        if (i + 1 >= s.size() || !(isLetter(s[i + 1]) || s[i + 1] == '/')) {
            ++i;  // a lone "<" before a blank, digit or the end is text
            continue;
        }
        // The first '>' ends the tag, even one inside a quoted attribute value.
        const std::size_t close = s.find('>', i + 1);
        if (close == std::string_view::npos) {
            result.status = ParseStatus::UnclosedTag;
            // Stopping here leaves textStart before the '<', so the call after the loop keeps the
            // '<' and everything after it as text.
            break;
        }
        addText(result.tokens, s.substr(textStart, i - textStart));
        MarkupToken tag = readTag(s.substr(i + 1, close - i - 1));
        // A tag with an empty name is dropped, and the text around it merges.
        if (!tag.text.empty()) result.tokens.push_back(std::move(tag));
        i = close + 1;
        textStart = i;
    }
    // Adds whatever text follows the last tag, or all of the input when there was no tag.
    addText(result.tokens, s.substr(textStart));
    return result;
}

}  // namespace cl::ui::markup
