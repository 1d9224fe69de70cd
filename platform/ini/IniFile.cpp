/*
 * Edits and looks up one key in ini text read by iniLines, and wraps both around reading and
 * writing a file. setInText finds the section's span with findSection, then replaces the key's
 * line in place, inserts a new line after the section's last non-blank line, or appends a new
 * section; every other byte stays as it was. getFromText uses the same span and strips one pair of
 * matching quotes. writeString turns down any file it could not read and skips the write when the
 * text is unchanged.
 */
#include "platform/ini/IniFile.h"

#include <filesystem>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/Text.h"
#include "platform/ini/IniLines.h"
#include "platform/paths/Paths.h"

namespace cl::platform {
namespace {

using Kind = IniLine::Kind;
using Line = IniLine;

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The line-break checks run on the untrimmed text because trimIniBlanks drops a trailing CR. A key
// starting with '[' or ';' would read back as a header or a comment.
bool validNames(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view s = trimIniBlanks(section), k = trimIniBlanks(key);
    if (s.empty() || k.empty() || hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    if (s.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos)
        return false;
    return k.front() != '[' && k.front() != ';';
}

// The line end the file uses: that of its first line, CR LF when it has none.
std::string_view lineEnd(std::string_view text) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return "\r\n";
    // nl > 0 keeps a text starting with LF from reading before its start; for "a=1\r\nb" nl is 3
    // and text[2] is CR, so CR LF.
    return (nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

// Index range [first, last) of the section's lines after its header; first == 0 when absent.
struct SectionSpan {
    std::size_t header = 0, first = 0, last = 0;
    bool found = false;
};

// Only the first header of that name counts, so a repeated section's later copies are never seen;
// the span ends at the next header of any name or at the end.
SectionSpan findSection(const std::vector<Line>& lines, std::string_view section) {
    SectionSpan s;
    const std::string_view want = trimIniBlanks(section);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Kind::Section || !iequals(lines[i].name, want)) continue;
        s.found = true;
        s.header = i;
        s.first = i + 1;
        s.last = s.first;
        while (s.last < lines.size() && lines[s.last].kind != Kind::Section)
            ++s.last;
        break;
    }
    return s;
}

}  // namespace

std::optional<std::string> IniFile::setInText(std::string_view text, std::string_view section,
                                              std::string_view key, std::string_view value) {
    if (!validNames(section, key, value)) return std::nullopt;
    const std::string_view eol = lineEnd(text);
    const std::string_view wantKey = trimIniBlanks(key);
    const std::vector<Line> lines = iniLines(text);
    const SectionSpan s = findSection(lines, section);
    std::string out;

    // When the text does not end in LF, a line end goes in first so the header starts its own
    // line. Section and key are written as given, untrimmed.
    if (!s.found) {
        out.assign(text);
        if (!out.empty() && out.back() != '\n') out += eol;
        out += "[";
        out += section;
        out += "]";
        out += eol;
        out += key;
        out += "=";
        out += value;
        out += eol;
        return out;
    }

    // Only the section's first matching key is rewritten; later duplicates stay.
    for (std::size_t i = s.first; i < s.last; ++i) {
        const Line& l = lines[i];
        if (l.kind != Kind::Key || !iequals(l.name, wantKey)) continue;
        // The key keeps its spelling from the file; the rest of the line is rewritten.
        out.assign(text.substr(0, l.begin));
        out += l.name;
        out += "=";
        out += value;
        // From l.end on, the original line end and everything after it are kept.
        out += text.substr(l.end);
        return out;
    }

    // After the section's last non-blank line, so blank lines before the next section stay.
    std::size_t after = s.header;
    for (std::size_t i = s.first; i < s.last; ++i)
        if (lines[i].kind != Kind::Blank) after = i;
    const Line& l = lines[after];
    const std::string entry = std::string(key) + "=" + std::string(value);
    // Here the line end goes before the entry, and the file still ends without one.
    if (l.next == l.end) {  // the last line of a file without a final line end
        out.assign(text);
        out += eol;
        out += entry;
    } else {
        out.assign(text.substr(0, l.next));
        out += entry;
        out += eol;
        out += text.substr(l.next);
    }
    return out;
}

std::optional<std::string> IniFile::getFromText(std::string_view text, std::string_view section,
                                                std::string_view key) {
    const std::vector<Line> lines = iniLines(text);
    const SectionSpan s = findSection(lines, section);
    if (!s.found) return std::nullopt;
    const std::string_view wantKey = trimIniBlanks(key);
    for (std::size_t i = s.first; i < s.last; ++i) {
        const Line& l = lines[i];
        if (l.kind != Kind::Key || !iequals(l.name, wantKey)) continue;
        // A key line with no '=' has an empty value and gives "". Quotes go only when both ends
        // match: "'x'" gives x, but "\"x'" stays as it is.
        std::string_view v = trimIniBlanks(l.value);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

bool IniFile::writeString(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view value) {
    const std::string path = Paths::toHost(file);
    // An empty host path means the file name could not be mapped.
    if (path.empty()) return false;
    std::string old;
    if (auto bytes = readFile(path)) {
        old = std::move(*bytes);
    } else if (std::error_code ec; std::filesystem::exists(path, ec) || ec) {
        return false;  // there, but unreadable: never replace what we could not read
    }
    const auto text = setInText(old, section, key, value);
    if (!text) return false;
    // An unchanged text is not written again, yet still counts as success.
    if (*text == old && !old.empty()) return true;
    return writeFileAtomic(path, *text);
}

std::optional<std::string> IniFile::readString(std::string_view file, std::string_view section,
                                               std::string_view key) {
    const std::string path = Paths::toHost(file);
    // An unmappable or unreadable file gives nullopt, the same answer as a missing key.
    if (path.empty()) return std::nullopt;
    const auto text = readFile(path);
    if (!text) return std::nullopt;
    return getFromText(*text, section, key);
}

}  // namespace cl::platform
