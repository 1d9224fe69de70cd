// The colour tables. The named values are the CSS colour keywords of the same names.
#include "ui/markup/MarkupColours.h"

#include <array>

#include "platform/base/Text.h"

namespace cl::ui::markup {
namespace {

// namedColour scans this table and takes the first name that matches. Some names share a value,
// such as aqua and cyan or fuchsia and magenta, and namedColours hands out the table in this
// order.
constexpr std::array<NamedColour, 140> kNamed{{
    {"aqua", 0x00FFFF},
    {"black", 0x000000},
    {"blue", 0x0000FF},
    {"brown", 0xA52A2A},
    {"cyan", 0x00FFFF},
    {"gold", 0xFFD700},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"navy", 0x000080},
    {"olive", 0x808000},
    {"orange", 0xFFA500},
    {"pink", 0xFFC0CB},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"silver", 0xC0C0C0},
    {"snow", 0xFFFAFA},
    {"violet", 0xEE82EE},
    {"white", 0xFFFFFF},
    {"yellow", 0xFFFF00},
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"blanchedalmond", 0xFFEBCD},
    {"blueviolet", 0x8A2BE2},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"goldenrod", 0xDAA520},
    {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"oldlace", 0xFDF5E6},
    {"olivedrab", 0x6B8E23},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"wheat", 0xF5DEB3},
    {"whitesmoke", 0xF5F5F5},
    {"yellowgreen", 0x9ACD32},
}};

// One row per system colour: the name markup uses, the enumerator, and a 0xRRGGBB fallback.
struct SystemEntry {
    std::string_view name;
    SystemColour colour;
    // Used only when no SystemColourSource is supplied.
    std::uint32_t classic;
};

// systemColourName and classicSystemColour index this table by enum value, so the rows must stay
// in the enumerators' order, one per enumerator.
constexpr std::array<SystemEntry, kSystemColourCount> kSystem{{
    {"activeborder", SystemColour::ActiveBorder, 0xD4D0C8},
    {"activecaption", SystemColour::ActiveCaption, 0x0A246A},
    {"appworkspace", SystemColour::AppWorkspace, 0x808080},
    {"background", SystemColour::Background, 0x3A6EA5},
    {"buttonface", SystemColour::ButtonFace, 0xD4D0C8},
    {"buttonhighlight", SystemColour::ButtonHighlight, 0xFFFFFF},
    {"buttonshadow", SystemColour::ButtonShadow, 0x808080},
    {"buttontext", SystemColour::ButtonText, 0x000000},
    {"captiontext", SystemColour::CaptionText, 0xFFFFFF},
    {"graytext", SystemColour::GrayText, 0x808080},
    {"highlight", SystemColour::Highlight, 0x0A246A},
    {"highlighttext", SystemColour::HighlightText, 0xFFFFFF},
    {"inactiveborder", SystemColour::InactiveBorder, 0xD4D0C8},
    {"inactivecaption", SystemColour::InactiveCaption, 0x808080},
    {"inactivecaptiontext", SystemColour::InactiveCaptionText, 0xD4D0C8},
    {"infobackground", SystemColour::InfoBackground, 0xFFFFE1},
    {"infotext", SystemColour::InfoText, 0x000000},
    {"menu", SystemColour::Menu, 0xD4D0C8},
    {"menutext", SystemColour::MenuText, 0x000000},
    {"scrollbar", SystemColour::ScrollBar, 0xD4D0C8},
    {"threeddarkshadow", SystemColour::ThreeDDarkShadow, 0x404040},
    {"threedface", SystemColour::ThreeDFace, 0xD4D0C8},
    {"threedhighlight", SystemColour::ThreeDHighlight, 0xFFFFFF},
    {"threedlightshadow", SystemColour::ThreeDLightShadow, 0xD4D0C8},
    {"threedshadow", SystemColour::ThreeDShadow, 0x808080},
    {"window", SystemColour::Window, 0xFFFFFF},
    {"windowframe", SystemColour::WindowFrame, 0x000000},
    {"windowtext", SystemColour::WindowText, 0x000000},
}};

// Bits 16 to 23 give red, 8 to 15 green and 0 to 7 blue; each cast keeps the low eight bits, so
// 0xA52A2A gives 165, 42, 42.
Rgb fromValue(std::uint32_t v) {
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v)};
}

// Accepts ASCII hex digits of either case and returns -1 for any other character, which
// parseColour treats as a refusal.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A view over the static table, so it stays valid for the life of the program.
std::span<const NamedColour> namedColours() {
    return kNamed;
}

// A case-insensitive linear scan, converting only the matching entry.
std::optional<Rgb> namedColour(std::string_view name) {
    for (const auto& c : kNamed)
        if (platform::iequals(c.name, name)) return fromValue(c.rgb);
    return std::nullopt;
}

// Case-insensitive like namedColour; a name present in both tables is never reached here, because
// parseColour tries names first.
std::optional<SystemColour> systemColourByName(std::string_view name) {
    for (const auto& s : kSystem)
        if (platform::iequals(s.name, name)) return s.colour;
    return std::nullopt;
}

// Direct index by enum value, relying on kSystem's order; c must be a declared enumerator.
std::string_view systemColourName(SystemColour c) {
    return kSystem[static_cast<int>(c)].name;
}

// Same indexing as systemColourName, taking the fallback column.
Rgb classicSystemColour(SystemColour c) {
    return fromValue(kSystem[static_cast<int>(c)].classic);
}

// Tries three forms in a fixed order: "#rrggbb", then a colour name, then a system colour name.
std::optional<Rgb> parseColour(std::string_view text, const SystemColourSource& system) {
    if (!text.empty() && text[0] == '#') {
        // Text starting with '#' must be exactly seven characters and is never tried as a name.
        // "#fff" gives nullopt.
        if (text.size() != 7) return std::nullopt;
        std::uint32_t v = 0;
        for (char ch : text.substr(1)) {
            const int d = hexDigit(ch);
            if (d < 0) return std::nullopt;
            // Each digit shifts the value four bits left, so "#1e90FF" builds 0x1E90FF and gives
            // 30, 144, 255. Six digits fill exactly 24 bits.
            v = v << 4 | static_cast<std::uint32_t>(d);
        }
        return fromValue(v);
    }
    if (auto named = namedColour(text)) return named;
    // An empty std::function tests false, so without a source the classic value is used.
    if (auto sys = systemColourByName(text))
        return system ? system(*sys) : classicSystemColour(*sys);
    return std::nullopt;
}

// Two upper-case hex digits per channel, so the result always has seven characters and parseColour
// reads it back unchanged.
std::string colourHex(Rgb c) {
    return platform::format("#%02X%02X%02X", c.red, c.green, c.blue);
}

}  // namespace cl::ui::markup
