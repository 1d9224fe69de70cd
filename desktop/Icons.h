// Our own icons from the desktop resource: the application and the tray in both states.
#pragma once

#include <QIcon>

namespace cl::desktop {

QIcon appIcon();
QIcon trayIcon(bool protectedOn);
QIcon trayChangingIcon();

}  // namespace cl::desktop
