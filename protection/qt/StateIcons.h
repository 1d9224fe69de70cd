// The protection state's icons (off, on, changing): the tray shows them, and the automatic
// Home page beside its state.
#pragma once

#include <QIcon>

namespace cl::protection {

QIcon trayIcon(bool protectedOn);
QIcon trayChangingIcon();

}  // namespace cl::protection
