// The one reading of ini-style text (our own ini files, Firefox's profiles.ini, KDE's
// kioslaverc): its lines with their places in the text, each a section header, a comment, a
// "key=value" line or blank. What a header's or key's markers mean is the caller's to say.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace cl::platform {

struct IniLine {
    enum class Kind { Blank, Section, Comment, Key };
    // [begin, end) is the line's content without its line end, [end, next) the line end
    // (empty on a last line without one).
    std::size_t begin = 0, end = 0, next = 0;
    Kind kind = Kind::Blank;
    std::string_view text;   // the content, blanks around it removed
    std::string_view name;   // a section's name (up to its ']') or a key, blanks removed
    std::string_view value;  // the raw text after '=' (keys only)
};

// A UTF-8 byte order mark before the first line is skipped; a line starting with '[' is a
// header, one starting with ';' a comment, any other non-blank line a key (its name the whole
// line when it holds no '=').
std::vector<IniLine> iniLines(std::string_view text);

// s without the blanks (spaces, tabs) around it and a carriage return at its end.
std::string_view trimIniBlanks(std::string_view s);

}  // namespace cl::platform
