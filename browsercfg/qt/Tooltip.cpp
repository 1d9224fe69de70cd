#include "browsercfg/qt/Tooltip.h"

#include <QWidget>

#include "core/RegDwordValue.h"
#include "core/Settings.h"

namespace cl::browsercfg {

QString tooltipText(const QString& title, const QString& body) {
    return "<b>" + title.toHtmlEscaped() + "</b><br/>" + body.toHtmlEscaped();
}

void setHelpTooltip(QWidget* widget, const QString& title, const QString& body) {
    const bool show = core::RegDwordValue(core::settings::kShowTooltips, 0).Get() == 1;
    widget->setToolTip(show ? tooltipText(title, body) : QString());
}

}  // namespace cl::browsercfg
