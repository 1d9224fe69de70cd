// Help tooltips of the dialogs: a title and a body in the tooltip markup of the user-interface
// toolkit, shown only while ShowTooltips is 1.
#pragma once

#include <QString>

class QWidget;

namespace cl::browsercfg {

// The tooltip rich text of a title and a body.
QString tooltipText(const QString& title, const QString& body);
// Sets the tooltip when ShowTooltips is 1 (read now), clears it otherwise.
void setHelpTooltip(QWidget* widget, const QString& title, const QString& body);

}  // namespace cl::browsercfg
