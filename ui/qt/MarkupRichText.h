// Tooltip markup to Qt rich text: the markup's vocabulary, entities, colours and default style
// sheet rendered as the HTML subset that QLabel, QToolTip and QTextDocument draw.
#pragma once

#include <QString>

#include <functional>
#include <string_view>

#include "ui/markup/DefaultFont.h"
#include "ui/markup/MarkupColours.h"
#include "ui/markup/MarkupReader.h"
#include "ui/markup/TooltipBuilder.h"

namespace cl::ui {

struct RichTextOptions {
    bool multiLine = true;  // line feeds start new lines, tabs indent
    // The image of a "bmp", "icon" or "ilst" tag as an <img> source ("" = leave it out).
    std::function<QString(const markup::MarkupToken& tag)> imageSource;
    // The text of a "string" tag by its "idres" ("" = leave it out).
    std::function<QString(int id)> stringResource;
};

struct RichText {
    QString html;  // empty when the source was refused
    // Ok, TooLarge (nothing rendered), or UnclosedTag (the rest shown as text).
    markup::ParseStatus status = markup::ParseStatus::Ok;
};

// Renders a markup source text. Text bytes are UTF-8; single bytes that are not UTF-8 (those the
// entities produce) are read in the ANSI code page the markup was written for.
RichText markupToRichText(std::string_view source, const RichTextOptions& options = {});

// The rich text of a tooltip made by the tooltip builder (multi-line).
QString tooltipRichText(const markup::TooltipDescription& description,
                        const RichTextOptions& options = {});

// Markup bytes to text: UTF-8 where valid, otherwise one ANSI byte (0x88, the euro entity's
// byte, shows the euro sign it stands for).
QString decodeMarkupBytes(std::string_view bytes);

// The desktop's current value of a system colour (its classic value without a running
// application).
markup::Rgb desktopColour(markup::SystemColour colour);

// The markup's starting font, from the application font when there is one.
markup::FontDescription desktopMarkupFont();

}  // namespace cl::ui
