// The program's look: Qt's Fusion style with a light or dark palette following the desktop's
// (CLOAKLINE_THEME=light|dark overrides, for screenshots).
#pragma once

class QApplication;

namespace cl::desktop {

void applyLook(QApplication& app);

}  // namespace cl::desktop
