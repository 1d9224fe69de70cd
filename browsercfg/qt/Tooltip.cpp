/*
 * Builds help-tooltip rich text in the desktop's info-text colour and sets it on a widget only
 * while ShowTooltips reads 1.
 */
#include "browsercfg/qt/Tooltip.h"

#include <QWidget>

#include "core/RegDwordValue.h"
#include "core/Settings.h"
#include "ui/markup/TooltipBuilder.h"
#include "ui/qt/MarkupRichText.h"

namespace cl::browsercfg {

QString tooltipText(const QString& title, const QString& body) {
    ui::markup::TooltipDescription d;
    d.textColour = ui::desktopColour(ui::markup::SystemColour::InfoText);
    d.title = title.toStdString();
    d.body = body.toStdString();
    return ui::tooltipRichText(d);
}

void setHelpTooltip(QWidget* widget, const QString& title, const QString& body) {
    // Read at each call with a default of 0, so a missing or other value clears the tooltip.
    // Tooltips already set do not follow later changes.
    const bool show = core::RegDwordValue(core::settings::kShowTooltips, 0).Get() == 1;
    widget->setToolTip(show ? tooltipText(title, body) : QString());
}

}  // namespace cl::browsercfg
