// The builder writes the exact markup the tooltips have always carried (including its
// "\r\n" pairs), so texts written for it keep their look.
#include "ui/markup/TooltipBuilder.h"

#include <algorithm>

#include "platform/base/Text.h"

namespace cl::ui::markup {
namespace {

// Turns "\r\n" into " \n", so after the split on '\n' trimBlanks removes the leftover blank from
// each line.
std::string blanksForCarriageReturns(std::string s) {
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

// Trims spaces only. A line of nothing but spaces gives an empty string, which the body loop
// skips.
std::string trimBlanks(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Writes the colour as six upper-case hex digits and closes the tag: red 255, green 153, blue 0
// after "<font color=" gives "<font color=#FF9900>".
std::string colourTag(const char* before, Rgb c) {
    return platform::format("%s#%02X%02X%02X>", before, c.red, c.green, c.blue);
}

// Adding 127, about half of 255, rounds to the nearest value: 255 gives (49725 + 127) / 255 = 195,
// and 128 gives 25087 / 255 = 98.
std::uint8_t scale(std::uint8_t v) {
    return static_cast<std::uint8_t>((v * 195 + 127) / 255);
}

}  // namespace

Rgb separatorShade(Rgb base) {
    return Rgb{scale(base.red), scale(base.green), scale(base.blue)};
}

std::string buildTooltip(const TooltipDescription& d) {
    const std::string title = blanksForCarriageReturns(d.title);
    const std::string body = blanksForCarriageReturns(d.body);
    const std::string footer = blanksForCarriageReturns(d.footer);
    // Checked after carriage returns became blanks, so a body of "\r" still makes a tooltip. An
    // empty body gives none, even when a title or footer is set.
    if (body.empty()) return {};

    const std::string fontTag = colourTag("<font color=", d.textColour);
    std::string out = fontTag;
    if (!title.empty()) {
        out += "<b>" + title + "</b>";
        out += d.titleSeparator
                   ? colourTag("<br><hr color=", separatorShade(d.titleSeparatorColour))
                   : "\r\n";
    }
    // The bitmap and the body text share one table row; its cells close only after the font ends.
    if (d.bodyBitmap)
        out += platform::format("<br><table><tr><td width=98><bmp idres=%d></td><td width=190>",
                                *d.bodyBitmap);

    // Only a titled tooltip without a bitmap wraps its lines in tags: the first line in <b> when
    // the title has a separator, every other line in <indent>.
    const bool tagged = !title.empty() && !d.bodyBitmap;
    const auto lines = platform::split(body, '\n');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool first = i == 0;
        // Added before every line but the first, even when that line turns out empty, so a blank
        // line still leaves a line break.
        if (!first) out += "\r\n";
        const std::string line = trimBlanks(lines[i]);
        if (line.empty()) continue;
        if (tagged) {
            const bool bold = first && d.titleSeparator;
            out += bold ? "<b>" : "<indent>";
            out += "\r\n" + line;
            out += bold ? "</b>" : "</indent>";
        } else {
            if (!first) out += "\r\n";
            out += line;
        }
    }

    out += "</font>";
    if (d.bodyBitmap) out += "</td></tr></table>";

    if (!footer.empty()) {
        out += d.footerSeparator
                   ? colourTag("<br><hr color=", separatorShade(d.footerSeparatorColour))
                   : "\r\n";
        if (d.footerImageList) {
            out += "\r\n<table>\r\n";
            out += "<tr>\r\n";
            out += platform::format(
                "<td width=20><ilst idres=%d mask cx=16 cy=16 width=100%% height=100%%></td><br>"
                "\r\n",
                *d.footerImageList);
            // The font was closed after the body, so the footer cell opens the same text colour
            // again.
            out += "<td><b>" + fontTag + footer + "</b></td>";
            out += "</font>";
            out += "</tr></table>";
        } else {
            out += "\r\n<b>" + footer + "</b>\r\n";
        }
    }
    if (d.bodyBitmap && footer.empty()) out += "\r\n";
    return out;
}

}  // namespace cl::ui::markup
