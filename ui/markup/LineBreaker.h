// Where markup text wraps when it is wider than the room: after a blank or one of
// "-.,!:;)}]?", at the last such place whose line still fits.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace cl::ui::markup {

inline constexpr std::string_view kBreakCharacters = " -.,!:;)}]?";

bool isBreakCharacter(char c);

// Width of a piece of text in the renderer's units.
using TextWidth = std::function<int(std::string_view)>;

// Splits text into lines no wider than room. The text is measured piece by piece, each piece
// ending after a break character; a line ends at the last piece that still fits. A piece wider
// than the room on its own becomes a line of its own. Blanks that start a following line are
// dropped. The views point into text.
std::vector<std::string_view> breakLines(std::string_view text, int room, const TextWidth& width);

}  // namespace cl::ui::markup
