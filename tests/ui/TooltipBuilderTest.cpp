// The tooltip builder's output, byte for byte.
#include <gtest/gtest.h>

#include "ui/markup/TooltipBuilder.h"

using cl::ui::markup::buildTooltip;
using cl::ui::markup::Rgb;
using cl::ui::markup::separatorShade;
using cl::ui::markup::TooltipDescription;

namespace {

// Fixes the title separator colour at white, so every case with a title separator expects its
// shade #C3C3C3; the other fields keep their defaults, which the cases show as black text
// (#000000) and no bitmap or footer.
TooltipDescription make(std::string title, std::string body, bool separator) {
    TooltipDescription d;
    d.title = std::move(title);
    d.body = std::move(body);
    d.titleSeparator = separator;
    d.titleSeparatorColour = Rgb{255, 255, 255};
    return d;
}

// Each channel is shaded on its own and rounded to a whole number: zero stays zero and a channel
// of 1 stays 1.
TEST(TooltipBuilder, SeparatorShade) {
    // 195 is 0xC3, the separator colour in the first markup case of ExactMarkup.
    EXPECT_EQ(separatorShade(Rgb{255, 255, 255}), (Rgb{195, 195, 195}));
    // This shade, 0x4C 0x26 0x00, is the footer separator colour expected in the full case.
    EXPECT_EQ(separatorShade(Rgb{100, 50, 0}), (Rgb{76, 38, 0}));
    EXPECT_EQ(separatorShade(Rgb{1, 2, 3}), (Rgb{1, 2, 2}));  // 0.76, 1.53, 2.29 rounded
}

TEST(TooltipBuilder, ExactMarkup) {
    struct Case {
        const char* what;
        TooltipDescription d;
        std::string markup;
    };
    // One description with every optional part set, so a single case checks how text colour, body
    // bitmap, footer image list and footer separator combine.
    TooltipDescription full = make("T", "x", false);
    full.textColour = Rgb{0x10, 0x20, 0x30};
    full.bodyBitmap = 7;
    full.footer = "F";
    full.footerImageList = 9;
    full.footerSeparator = true;
    full.footerSeparatorColour = Rgb{100, 50, 0};

    TooltipDescription footerOnly = make("", "x", false);
    footerOnly.footer = "F";

    TooltipDescription bitmapOnly = make("", "x", false);
    bitmapOnly.bodyBitmap = 3;

    // Each expected string is the complete markup: breaks are \r\n, colours are upper-case hex, a
    // \n in the body splits lines, and an empty body yields an empty string even when a title is
    // set.
    const Case cases[] = {
        {"title, separator on: first line bold, the rest indented",
         make("Title", "Line one\nLine two", true),
         "<font color=#000000><b>Title</b><br><hr color=#C3C3C3><b>\r\nLine one</b>\r\n"
         "<indent>\r\nLine two</indent></font>"},
        {"title, separator off: every line indented", make("Title", "Line one\nLine two", false),
         "<font color=#000000><b>Title</b>\r\n<indent>\r\nLine one</indent>\r\n"
         "<indent>\r\nLine two</indent></font>"},
        {"no title: lines two breaks apart, no tags", make("", "a\nb", true),
         "<font color=#000000>a\r\n\r\nb</font>"},
        {"lines trimmed, an empty line adds only its break", make("", " a \n\n b ", false),
         "<font color=#000000>a\r\n\r\n\r\nb</font>"},
        {"carriage returns are blanks", make("A\rB", "c\rd", false),
         "<font color=#000000><b>A B</b>\r\n<indent>\r\nc d</indent></font>"},
        {"empty body gives nothing", make("Title", "", true), ""},
        {"bitmap, footer image and footer separator", full,
         "<font color=#102030><b>T</b>\r\n<br><table><tr><td width=98><bmp idres=7></td>"
         "<td width=190>x</font></td></tr></table><br><hr color=#4C2600>\r\n<table>\r\n<tr>\r\n"
         "<td width=20><ilst idres=9 mask cx=16 cy=16 width=100% height=100%></td><br>\r\n"
         "<td><b><font color=#102030>F</b></td></font></tr></table>"},
        {"plain footer", footerOnly, "<font color=#000000>x</font>\r\n\r\n<b>F</b>\r\n"},
        {"bitmap without footer", bitmapOnly,
         "<font color=#000000><br><table><tr><td width=98><bmp idres=3></td><td width=190>x"
         "</font></td></tr></table>\r\n"},
    };
    // The case's description goes into the failure message, since all cases share one loop.
    for (const auto& c : cases)
        EXPECT_EQ(buildTooltip(c.d), c.markup) << c.what;
}

}  // namespace
