// The pages' help tooltips: a title and a body in the tooltip markup, drawn as rich text, and
// shown only while ShowTooltips is 1 (read each time a tooltip is about to show, so the Options
// page's box takes effect at once).
#pragma once

#include <QString>

#include <string>

#include "ui/markup/TooltipBuilder.h"

class QWidget;

namespace cl::ui {

// The common look: the desktop's tooltip text colour, the title in bold over a grey rule.
markup::TooltipDescription helpTooltip(const std::string& title, const std::string& body);

// Gives the widget that tooltip (title and body are markup sources: "<br>" and entities work).
// Replaces an earlier help tooltip of the widget.
void setHelpTooltip(QWidget* widget, const std::string& title, const std::string& body);

// The rich text the widget shows as its help tooltip ("" when it has none).
QString helpTooltipText(const QWidget* widget);

}  // namespace cl::ui
