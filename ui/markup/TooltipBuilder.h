// Builds the markup of a help tooltip from its parts: a title, a body, a footer, an optional
// bitmap beside the body, an optional image before the footer, and separator lines.
#pragma once

#include <optional>
#include <string>

#include "ui/markup/MarkupColours.h"

namespace cl::ui::markup {

struct TooltipDescription {
    Rgb textColour;
    std::string title;
    std::string body;
    std::string footer;
    std::optional<int> bodyBitmap;       // resource identifier of the bitmap beside the body
    std::optional<int> footerImageList;  // resource identifier of the image before the footer
    bool titleSeparator = false;
    bool footerSeparator = false;
    Rgb titleSeparatorColour;  // base colours; the line is drawn in a darker shade
    Rgb footerSeparatorColour;
};

// Each component scaled by 195/255, rounded to the nearest integer.
Rgb separatorShade(Rgb base);

// The tooltip's markup, or an empty text when the body is empty. Carriage returns in the
// title, body and footer are taken as blanks.
std::string buildTooltip(const TooltipDescription& d);

}  // namespace cl::ui::markup
