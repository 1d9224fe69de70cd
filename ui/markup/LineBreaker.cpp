#include "ui/markup/LineBreaker.h"

namespace cl::ui::markup {

bool isBreakCharacter(char c) {
    return c != '\0' && kBreakCharacters.find(c) != std::string_view::npos;
}

std::vector<std::string_view> breakLines(std::string_view text, int room, const TextWidth& width) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t fits = start;  // end of the last piece that fits
        std::size_t pos = start;
        while (pos < text.size()) {
            std::size_t end = pos;
            while (end < text.size() && !isBreakCharacter(text[end]))
                ++end;
            if (end < text.size()) ++end;  // the break character stays on its line
            if (width(text.substr(start, end - start)) > room) break;
            fits = end;
            pos = end;
        }
        if (fits == start) {  // the first piece alone is too wide: it takes the line
            std::size_t end = start;
            while (end < text.size() && !isBreakCharacter(text[end]))
                ++end;
            fits = end < text.size() ? end + 1 : end;
        }
        lines.push_back(text.substr(start, fits - start));
        start = fits;
        while (start < text.size() && text[start] == ' ')
            ++start;
    }
    return lines;
}

}  // namespace cl::ui::markup
