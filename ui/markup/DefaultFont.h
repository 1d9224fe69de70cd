// The font markup text starts in: Verdana unless the desktop names its own interface font.
#pragma once

#include <optional>
#include <string>

namespace cl::ui::markup {

struct FontDescription {
    std::string face;
    int height = 0;  // logical units; negative means character height, as the desktop gives it
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    friend bool operator==(const FontDescription&, const FontDescription&) = default;
};

// Without a desktop font: "Verdana", height 16, weight 400, plain. With one: its height,
// weight, italic, underline, strike-out and face; a "Segoe UI" face gets one unit more height,
// away from zero (-12 becomes -13), because that face draws small at the same height.
FontDescription defaultFont(const std::optional<FontDescription>& desktopFont = std::nullopt);

}  // namespace cl::ui::markup
