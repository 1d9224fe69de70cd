// Colours of the markup: "#rrggbb", the 140 colour names with their CSS values, and the
// system colour names, which follow the desktop's current colours.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cl::ui::markup {

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct NamedColour {
    std::string_view name;
    std::uint32_t rgb;  // 0xRRGGBB
};

// The 140 names, in the order they are published.
std::span<const NamedColour> namedColours();
std::optional<Rgb> namedColour(std::string_view name);  // ignoring case

enum class SystemColour {
    ActiveBorder,
    ActiveCaption,
    AppWorkspace,
    Background,
    ButtonFace,
    ButtonHighlight,
    ButtonShadow,
    ButtonText,
    CaptionText,
    GrayText,
    Highlight,
    HighlightText,
    InactiveBorder,
    InactiveCaption,
    InactiveCaptionText,
    InfoBackground,
    InfoText,
    Menu,
    MenuText,
    ScrollBar,
    ThreeDDarkShadow,
    ThreeDFace,
    ThreeDHighlight,
    ThreeDLightShadow,
    ThreeDShadow,
    Window,
    WindowFrame,
    WindowText,
};
inline constexpr int kSystemColourCount = 28;

std::optional<SystemColour> systemColourByName(std::string_view name);  // ignoring case
std::string_view systemColourName(SystemColour c);
// The classic desktop scheme: what a system colour is when no desktop palette is at hand.
Rgb classicSystemColour(SystemColour c);

// Supplies the desktop's current value of a system colour (the Qt layer reads its palette).
using SystemColourSource = std::function<Rgb(SystemColour)>;

// "#rrggbb" (hex digits of either case), a colour name or a system colour name; nullopt for
// anything else. Without a source, system colours take their classic values.
std::optional<Rgb> parseColour(std::string_view text, const SystemColourSource& system = {});

// "#RRGGBB"
std::string colourHex(Rgb c);

}  // namespace cl::ui::markup
