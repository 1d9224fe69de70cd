/*
 * Splits ini text into line records of offsets and views, and trims the blanks around a piece of
 * text. Every view in a record points into the caller's text, so that text must outlive the
 * vector.
 */
#include "platform/ini/IniLines.h"

namespace cl::platform {
namespace {
constexpr std::string_view kBom = "\xEF\xBB\xBF";
}  // namespace

std::string_view trimIniBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // A carriage return is dropped only at the end, where a CR LF line end leaves it.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::vector<IniLine> iniLines(std::string_view text) {
    using Kind = IniLine::Kind;
    std::vector<IniLine> out;
    std::size_t i = 0;
    // The mark's bytes belong to no line; the first line begins after them.
    if (text.substr(0, kBom.size()) == kBom) i = kBom.size();
    while (i < text.size()) {
        IniLine l;
        l.begin = i;
        const std::size_t nl = text.find('\n', i);
        l.next = nl == std::string_view::npos ? text.size() : nl + 1;
        l.end = nl == std::string_view::npos ? text.size() : nl;
        // Taking off the CR makes [end, next) the whole "\r\n".
        if (l.end > l.begin && text[l.end - 1] == '\r') --l.end;
        const std::string_view t = trimIniBlanks(text.substr(l.begin, l.end - l.begin));
        l.text = t;
        if (t.empty()) {
            l.kind = Kind::Blank;
        } else if (t.front() == '[') {
            l.kind = Kind::Section;
            const std::size_t close = t.find(']');
            // Without ']' the name is the rest of the line, so "[a" gives "a"; "[]" has close 1
            // and gives an empty name.
            l.name =
                trimIniBlanks(t.substr(1, close == std::string_view::npos ? t.npos : close - 1));
        } else if (t.front() == ';') {
            l.kind = Kind::Comment;
        } else {
            l.kind = Kind::Key;
            const std::size_t eq = t.find('=');
            // With no '=', eq is npos and the whole line becomes the name, with an empty value.
            l.name = trimIniBlanks(t.substr(0, eq));
            if (eq != std::string_view::npos) l.value = t.substr(eq + 1);
        }
        out.push_back(l);
        i = l.next;
    }
    return out;
}

}  // namespace cl::platform
